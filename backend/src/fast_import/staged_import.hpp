// A staged QIF import held between staging and commit.
#pragma once

namespace brackwin::fast_import {

struct StagedImport {};

}  // namespace brackwin::fast_import
