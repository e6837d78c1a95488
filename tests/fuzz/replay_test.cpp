// Replays the kept fuzz cases (the seeds and every past finding) through
// the same conversion and output check as the fuzz target.
#include <gtest/gtest.h>

#include <string>

#include "../e2e.h"
#include "fuzzcase.h"

namespace {

void replay(const std::string &folder) {
  for (const std::string &name : listdir(folder)) {
    if (name == "README.md") continue;
    std::string bytes = readfile(folder + "/" + name);
    SCOPED_TRACE(folder + "/" + name);
    EXPECT_EQ(fuzzcase(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), "");
  }
}

}  // namespace

TEST(fuzzreplay, seeds) {
  ASSERT_FALSE(listdir(YMSCORE_FUZZDIR "/seeds").empty());
  replay(YMSCORE_FUZZDIR "/seeds");
}

TEST(fuzzreplay, findings) { replay(YMSCORE_FUZZDIR "/regressions"); }
