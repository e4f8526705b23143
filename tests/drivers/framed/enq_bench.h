// Models 7 and 14 on a bench against the ENQ register simulator.
#pragma once

#include <string>

#include "drivers/framed/enq_driver.h"
#include "drivers/framed/enq_register_sim.h"
#include "framed_bench.h"

namespace q2::test {

struct EnqBench : FramedBench<EnqRegisterSim> {
    explicit EnqBench(int model, const std::string& section = "") : FramedBench(model, section) {
        // The examples are written with a point.
        driver().formato.separatore = '.';
        sim.timeOn(t.clock);
    }
    framed::EnqDriver& driver() { return FramedBench::driver<framed::EnqDriver>(); }
};

}  // namespace q2::test
