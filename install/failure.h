#pragma once
// A failure of a run that writes the product (an installation, a settings restore): its
// reason centred, and below it that the run was aborted.
#include "config/result.h"

namespace install {

inline Result installation_failed(const char* reason) {
    return Result::failed(reason).then("err_aborted").centred();
}

}  // namespace install
