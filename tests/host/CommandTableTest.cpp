// docs/commands.md against the command table: its reference table names
// every command once, in the table's order, and its table of null-argument
// results gives each command's result.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostScript.h"
#include "hostapi/CommandTable.h"

namespace {

struct Row {
  std::string command;
  std::string second;  // the second cell
};

// The rows of every markdown table whose first cell is a `Command`.
std::vector<std::vector<Row>> CommandTables(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<Row>> tables;
  bool inTable = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| `", 0) != 0) {
      inTable = false;
      continue;
    }
    const size_t close = line.find('`', 3);
    const size_t cell = line.find('|', close);
    const size_t next = line.find('|', cell + 1);
    if (close == std::string::npos || cell == std::string::npos || next == std::string::npos) continue;
    std::string second = line.substr(cell + 1, next - cell - 1);
    second.erase(0, second.find_first_not_of(' '));
    second.erase(second.find_last_not_of(' ') + 1);
    if (!inTable) tables.emplace_back();
    inTable = true;
    tables.back().push_back({line.substr(3, close - 3), second});
  }
  return tables;
}

TEST(CommandTable, DocsNameEveryCommandInOrder) {
  const auto tables = CommandTables(QOBJ_SOURCE_DIR "/docs/commands.md");
  std::vector<const std::vector<Row>*> commandTables;
  for (const auto& table : tables) {
    if (!table.empty() && table.front().command == host_api::kCommands[0].name) commandTables.push_back(&table);
  }
  ASSERT_EQ(commandTables.size(), 2u) << "the reference table and the null-argument results";
  for (const auto* table : commandTables) {
    ASSERT_EQ(table->size(), host_api::kCommandCount);
    for (size_t i = 0; i < host_api::kCommandCount; ++i) EXPECT_EQ((*table)[i].command, host_api::kCommands[i].name);
  }
  const auto& nullResults = *commandTables[1];
  for (size_t i = 0; i < host_api::kCommandCount; ++i) {
    SCOPED_TRACE(host_api::kCommands[i].name);
    std::string error;
    EXPECT_TRUE(kelvra::ResultMatches(host_api::kCommands[i].nullResult, nullResults[i].second, error))
        << nullResults[i].second << " " << error;
  }
}

}  // namespace
