// The Epson serial printer's simulator behind a link in the file system, as a USB adapter's
// stable name: the line can be pulled (the adapter unplugged, its name gone) and a new one
// put behind the same name (plugged back in). Its thread polls the pseudo-terminal.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "drivers/epson/epson_serial_sim.h"
#include "platform/event_pump.h"
#include "support/temp_dir.h"

namespace q2::test {

class UnpluggableEpson {
public:
    UnpluggableEpson() { plugIn(); }
    ~UnpluggableEpson() { sim_->stopThread(); }
    UnpluggableEpson(const UnpluggableEpson&) = delete;
    UnpluggableEpson& operator=(const UnpluggableEpson&) = delete;

    EpsonSerialSim& sim() { return *sim_; }
    // The adapter's name, for the COM port of QUILMERA2.INI.
    const std::string& path() const { return link_; }

    void unplug() {
        sim_->stopThread();
        sim_->hangUp();
        std::filesystem::remove(link_);
    }
    void plugIn() {
        if (sim_) sim_->stopThread();
        sim_ = std::make_unique<EpsonSerialSim>(pump_, 10);
        std::filesystem::remove(link_);
        std::filesystem::create_symlink(sim_->slavePath(), link_);
        sim_->runOnThread();
    }

private:
    TempDir dir_;
    std::string link_ = dir_.file("ttyUSB0");
    CallbackPump pump_;  // never run: the thread polls
    std::unique_ptr<EpsonSerialSim> sim_;
};

}  // namespace q2::test
