// main of the serial test programs over the model libraries (no MPI): every
// module is reset before each test, so any test runs alone or in any order.
#include <gtest/gtest.h>

#include "support/fpenv.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/module_state.hpp"

namespace {
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { tavren::testing::clear_all_state(); }
};
} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    ::testing::InitGoogleTest(&argc, argv);
    tavren::testing::note_fixture_directory();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return RUN_ALL_TESTS();
}
