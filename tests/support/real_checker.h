#pragma once

#include <cstdlib>

// Included by the tests that load real model files: every load in the process goes through
// the real checker program (VOCARRA_MODEL_CHECK_PROGRAM), as the installed program's loads
// do, since a model without a verdict is not loaded. A test that points
// VOCARRA_MODEL_CHECK elsewhere puts it back with use_real_checker().
namespace vocarra::test {

inline void use_real_checker() {
    ::setenv("VOCARRA_MODEL_CHECK", VOCARRA_MODEL_CHECK_PROGRAM, 1);
}

inline const bool REAL_CHECKER_IN_USE = (use_real_checker(), true);

}  // namespace vocarra::test
