// The main of the GoogleTest programs: GoogleMock's, and a skip fails the run when every
// rig is required (see skips.h).
#include <gmock/gmock.h>

#include "tests/support/skips.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    return vocarra::test::finish_run(RUN_ALL_TESTS());
}
