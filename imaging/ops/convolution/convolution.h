// The convolution family: kernels, convolution and correlation, the extended convolution,
// neighbourhood sums and their masked forms, integral and running-sum images.
#pragma once

#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/conv_ex.h"
#include "imaging/ops/convolution/kernel.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/convolution/window_sum_masked.h"
