// The seven-argument call, marshalled once for `call`, `run` and
// `validate`: the texts go in as writable copies, buffer1 has guard bytes
// behind its declared size, and what the command left there comes back.
#pragma once

#include <optional>
#include <string>

#include "host/HostData.h"
#include "hostapi/CommandTable.h"

namespace kelvra {

struct CallArguments {
  std::optional<std::string> text;     // null when not given
  double value = 0.0;
  std::optional<std::string> buffer1;  // initial contents of buffer1
  bool nullBuffer1 = false;
  int buffer1Size = 65536;             // 0 or less: the host does not say
};

struct CallOutcome {
  float result = 0;
  std::string buffer1;          // the text in buffer1 after the call
  bool wrotePastSize = false;   // a byte behind buffer1Size was changed
};

CallOutcome MakeCall(QOBJCommand command, const CallArguments& arguments, HostData& host);

}  // namespace kelvra
