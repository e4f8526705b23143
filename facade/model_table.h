// The model registry's table: for every model number, the driver class, how the serial
// control is wired for it, its default text width, whether the operator may retry, and
// what the class offers of the driver contract. One row per number; everything the facade
// decides about a model comes from here, never from the driver object.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "facade/base.h"
#include "facade/driver_class.h"

namespace q2 {

struct Context;

// How the facade gives the serial control to the driver.
enum class Wiring : std::uint8_t {
    Serial,  // lent through CommObj, set up and opened
    Lent,    // lent through CommObj, the port left as it is
    None,    // no control at all
};

// One property setting on the serial control.
struct ControlStep {
    enum class Prop : std::uint8_t { RThreshold, Handshaking, DTREnable, RTSEnable, InputMode } prop;
    // Where the value comes from: the row itself, or the model's INI section.
    enum class Source : std::uint8_t { Constant, IniDtr, IniHandshaking } source = Source::Constant;
    std::int16_t value = 0;
};

// A short ordered list of control steps, kept inside the table row.
struct ControlSteps {
    static constexpr int kMax = 3;
    ControlStep step[kMax]{};
    int count = 0;

    constexpr ControlSteps() = default;
    constexpr ControlSteps(std::initializer_list<ControlStep> steps) {
        for (const ControlStep& s : steps) step[count++] = s;
    }
    std::span<const ControlStep> list() const { return {step, static_cast<std::size_t>(count)}; }
};

using DriverFactory = std::unique_ptr<BASE> (*)(Context&);

// The width column's marker for "MaxTextLen keeps its value".
inline constexpr std::int16_t kWidthKept = -1;

struct ModelRow {
    std::int32_t model = 0;
    bool supported = false;  // false: the number has no driver class at all
    bool portModel = true;   // outside the no-port set: needs ComPort, tears the old driver down
    Wiring wiring = Wiring::None;
    // Serial rows: steps right after the port is closed (before the port number), before
    // opening (after the line settings) and after opening (the receive threshold first).
    ControlSteps afterClose, beforeOpen, afterOpen;
    std::int16_t width = kWidthKept;
    // When GetMAXTEXTLEN gave exactly `width`, the width of this section applies (0 = none).
    std::int32_t widthFallbackSection = 0;
    bool canRetry = true;
    bool traceWiring = false;  // writes the wiring trace lines
    DriverCaps caps;
    DriverFactory create = nullptr;  // nullptr while the class is not built into this program
    // What the class behind `create` declares of the optional members; nothing for a
    // factory registered without its class.
    std::optional<DriverClassMembers> members;
};

// The row of a model number; nullptr for a number outside the table (unsupported, and a
// port model). Rows with supported false stand for the unsupported numbers inside 0..50.
const ModelRow* findModel(std::int32_t model);
// Every row, in model order.
std::span<const ModelRow> modelRows();

// The capabilities of a model's class; BASE's plain contract for a number without a class.
// Driver classes answer caps() with this, so the class and the facade cannot disagree.
const DriverCaps& capsOf(std::int32_t model);

// Plugs a driver factory into the table. The front end calls the families' registration
// functions at start (self-registering statics would be dropped from a static library).
// False for a number that has no driver class.
bool registerDriverFactory(std::int32_t model, DriverFactory factory,
                           std::optional<DriverClassMembers> members = std::nullopt);
DriverFactory driverFactory(std::int32_t model);

// Plugs the driver class `Driver` into the table: its factory and what it declares of the
// optional members. This is how a family registers its classes, one line each.
template <class Driver>
bool registerDriverClass(std::int32_t model) {
    return registerDriverFactory(
        model, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<Driver>(ctx); },
        membersOf<Driver>());
}

// Whether a class with these capabilities has a public member of this name (upper and lower
// case alike), as a type-information reader would list it.
bool offersMember(const DriverCaps& caps, std::string_view name);

}  // namespace q2
