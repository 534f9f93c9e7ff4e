#include <gtest/gtest.h>

#include "program/program_records.h"

namespace keldor {
namespace {

// After every test of this suite, its fixture gone, the program goes back to its state at load,
// the ports included: whatever a test left in a record cannot reach the next test.
class ResetRecordsAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { ResetProgramRecords(); }
};

const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetRecordsAfterEachTest);
    return true;
}();

}  // namespace
}  // namespace keldor
