/*
 * Shows and resets the busy pointer through the one the context lends, with busy_ telling the
 * destructor whether a reset is due.
 */
#include "facade/mouse_pointer.h"

#include "core/context.h"

namespace q2 {

BusyPointer::BusyPointer(Context& ctx, bool busyNow) : pointer_(ctx.mousePointer) {
    if (busyNow) busy();
}

BusyPointer::~BusyPointer() {
    if (busy_) normal();
}

void BusyPointer::busy() {
    busy_ = true;
    if (pointer_) pointer_->setBusy(true);
}

void BusyPointer::normal() {
    busy_ = false;
    if (pointer_) pointer_->setBusy(false);
}

}  // namespace q2
