// One call of a command as the host makes it: writable copies of the
// texts, buffer1 filled and guarded past its declared size, and what the
// command left there read back.
#include "host/CommandCall.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelvra {

namespace {

// Room given when the host does not say how large buffer1 is.
constexpr size_t kUnsizedRoom = 65536;
constexpr size_t kGuard = 64;
// Filler of the buffer beyond the initial text and of the guard: a text
// left without its terminating zero shows.
constexpr char kFill = char(0xA5);

}  // namespace

CallOutcome MakeCall(QOBJCommand command, const CallArguments& arguments, HostData& host) {
  std::vector<char> text;
  if (arguments.text) text.assign(arguments.text->begin(), arguments.text->end()), text.push_back('\0');

  const size_t room = arguments.buffer1Size > 0 ? size_t(arguments.buffer1Size) : kUnsizedRoom;
  std::vector<char> buffer1(room + kGuard, kFill);
  const size_t initial = arguments.buffer1 ? std::min(arguments.buffer1->size(), room - 1) : 0;
  if (initial > 0) std::memcpy(buffer1.data(), arguments.buffer1->data(), initial);
  buffer1[initial] = '\0';

  CallOutcome outcome;
  outcome.result = command(arguments.text ? text.data() : nullptr, arguments.value,
                           arguments.nullBuffer1 ? nullptr : buffer1.data(), arguments.buffer1Size, nullptr, 0,
                           host.block());
  outcome.wrotePastSize = std::any_of(buffer1.begin() + long(room), buffer1.end(), [](char c) { return c != kFill; });
  if (!arguments.nullBuffer1) outcome.buffer1.assign(buffer1.data(), strnlen(buffer1.data(), room));
  return outcome;
}

}  // namespace kelvra
