// The point-wise arithmetic operators in one include.
#pragma once

#include "imaging/ops/arith/abs_sign.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/arith/power.h"
