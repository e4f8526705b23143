#include "drivers/framed/ER400SMART.h"

namespace q2 {

ER400SMART::ER400SMART(Context& ctx) : EnqDriver(ctx, framed::profiloER400SMART()) {}

}  // namespace q2
