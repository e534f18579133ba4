// main of every MPI test program.
//
// MPI starts through mpp_land_init, the program's own start-up path, and ends
// after the last test. Before each test every module is reset to its state
// before start-up (clear_all_state) and the start-up is made again the way a
// run whose MPI already runs makes it (mpp_land_init, then log_map2d for the
// process grid), so each test sees the same state whatever ran before it, and
// any test runs alone or in any order. A failure on any rank makes the
// launcher, and so CTest, fail.
#include <gtest/gtest.h>
#include <mpi.h>

#include <random>

#include "model/parallel/mpp_land.hpp"
#include "support/fpenv.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/module_state.hpp"

namespace {

class MpiEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { MPI_Finalize(); }
};

class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        // Every process starts every test: the reset's collective calls
        // (communicator free, process-grid barrier) meet.
        tavren::testing::clear_all_state();
        module_mpp_land::mpp_land_init();
        module_mpp_land::log_map2d();
    }
};

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    ::testing::InitGoogleTest(&argc, argv);
    tavren::testing::note_fixture_directory();
    module_mpp_land::mpp_land_init();

    // Every process must run the tests in the same order: with --gtest_shuffle
    // and no --gtest_random_seed the I/O process picks the seed for all.
    // Every process reaches this broadcast, before any test.
    int seed = GTEST_FLAG_GET(random_seed);
    if (seed == 0 && module_mpp_land::my_id == module_mpp_land::io_id)
        seed = static_cast<int>(std::random_device{}() % 99999u) + 1;
    module_mpp_land::mpp_land_bcast_int1(seed);
    GTEST_FLAG_SET(random_seed, seed);

    ::testing::AddGlobalTestEnvironment(new MpiEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return RUN_ALL_TESTS();
}
