// main of every MPI test program: MPI starts before the tests and ends after
// them, through a GoogleTest environment. A failure on any rank makes
// the launcher, and so CTest, fail.
#include <gtest/gtest.h>
#include <mpi.h>

#include "support/fpenv.hpp"

namespace {
class MpiEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { MPI_Finalize(); }
};
} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    MPI_Init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new MpiEnvironment);
    return RUN_ALL_TESTS();
}
