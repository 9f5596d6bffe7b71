// The forms of the warps' loops, for the warp and polar tests: AVX-512 (where the processor
// has it, else AVX2), AVX2 (where it has that, else the baseline) and the baseline.
#pragma once

#include "imaging/testing/image_test_util.h"

namespace qel_test {

enum class Form { Widest, Avx2, Baseline };
inline constexpr Form Forms[] = {Form::Widest, Form::Avx2, Form::Baseline};
class UseForm : public UseVectorBuild {
public:
    explicit UseForm(Form form)
        : UseVectorBuild(form == Form::Widest ? detail::VectorBuild::Widest
                         : form == Form::Avx2 ? detail::VectorBuild::Wide
                                              : detail::VectorBuild::Baseline) {}
};

}  // namespace qel_test
