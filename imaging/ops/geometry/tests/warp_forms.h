// The forms of the warps' loops, for the warp and polar tests: AVX-512 (where the processor
// has it, else AVX2), AVX2 (where it has that, else the baseline) and the baseline.
#pragma once

#include <optional>

#include "imaging/ops/geometry/warp_wide.h"
#include "imaging/testing/image_test_util.h"

namespace qel_test {

enum class Form { Widest, Avx2, Baseline };
inline constexpr Form Forms[] = {Form::Widest, Form::Avx2, Form::Baseline};
class UseForm {
public:
    explicit UseForm(Form form) {
        if (form == Form::Baseline) m_Baseline.emplace();
        detail::UseWarpAvx512(form == Form::Widest);
    }
    ~UseForm() { detail::UseWarpAvx512(true); }

private:
    std::optional<BaselineVectors> m_Baseline;
};

}  // namespace qel_test
