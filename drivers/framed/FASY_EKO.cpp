#include "drivers/framed/FASY_EKO.h"

namespace q2 {

FASY_EKO::FASY_EKO(Context& ctx) : EnqDriver(ctx, framed::profiloFASY_EKO()) {}

}  // namespace q2
