/*
 * Keeps one row per model number in a single sorted table, built on first use and changed
 * afterwards only when a driver factory is plugged in. Caps and Row are chained builders: each
 * call alters one part and returns the same object, and a conversion operator hands the finished
 * DriverCaps or ModelRow to the next stage. Lookups by number go through findRow, a binary search,
 * so the order of the rows in buildTable matters. Capabilities are fixed when the table is built;
 * registration fills in only the factory and the class's declared members. offersMember works
 * apart from the table, from the capabilities it is given.
 */
#include "facade/model_table.h"

#include <algorithm>
#include <vector>

#include "platform/cp1252.h"

namespace q2 {

namespace {

using Comm = DriverCaps::Comm;
using NoTest = DriverCaps::NoTest;
using Prop = ControlStep::Prop;
using Source = ControlStep::Source;

// Builds a class's capabilities from BASE's plain contract.
struct Caps {
    DriverCaps c;

    explicit Caps(const char* className) { c.className = className; }
    // Copies the flags out, so what supportedRow receives does not depend on the temporary builder
    // the chain started from.
    operator DriverCaps() const { return c; }

    // KeepsNothing still counts as having CommObj in offersMember; only None takes the name off
    // the list. Model 27 therefore lists it although its row is wired with no control, and model
    // 30 does not.
    Caps& comm(Comm k) { c.comm = k; return *this; }
    Caps& lotteryAll() {
        c.lotteryAnnullaDocumento = c.lotteryInviaAperturaPraticaReso = c.lotteryInviaAperturaScontrino = true;
        return *this;
    }
    Caps& lotteryAnnulla() { c.lotteryAnnullaDocumento = true; return *this; }
    Caps& lotteryReso() { c.lotteryInviaAperturaPraticaReso = true; return *this; }
    Caps& lotteryScontrino() { c.lotteryInviaAperturaScontrino = true; return *this; }
    // Sets both special forms at once. Call it before fiveParameterResoSpeciale(), which takes one
    // of the two back.
    Caps& referenceMembers() {
        c.annullaDocumentoSpeciale = c.inviaAperturaPraticaResoSpeciale = true;
        return *this;
    }
    Caps& lineMembers() {
        c.inviaRigaOmaggio = c.scontoPagare = c.stornoAcconto = c.buonoMonouso = true;
        return *this;
    }
    Caps& rt() { c.isRT = true; return *this; }
    // Clears all four surcharge flags, the two amounts through noAmountSurcharges() and the two
    // percentages here, so discounts stay as they were.
    Caps& noSurcharges() {
        return noAmountSurcharges()
            .without(&DriverCaps::surchargePercentOnLine)
            .without(&DriverCaps::surchargePercentOnSubtotal);
    }
    Caps& noAmountSurcharges() {
        return without(&DriverCaps::surchargeAmountOnLine).without(&DriverCaps::surchargeAmountOnSubtotal);
    }
    Caps& noSubtotalSurcharges() {
        return without(&DriverCaps::surchargePercentOnSubtotal).without(&DriverCaps::surchargeAmountOnSubtotal);
    }
    Caps& noSubtotalDiscounts() {
        return without(&DriverCaps::discountPercentOnSubtotal).without(&DriverCaps::discountAmountOnSubtotal);
    }
    // A register without RT mode whose short void and return answer 300, nothing sent.
    Caps& noVoidsOrReturnsByNumbers() {
        return without(&DriverCaps::voidsByNumbers).without(&DriverCaps::returnsByNumbers);
    }
    // Separate from the lottery flags: models 35 and 36 set lotteryScontrino() and this as well,
    // so the member is declared but the lottery is marked as unused.
    Caps& ignoresReceiptLottery() { c.usesReceiptLottery = false; return *this; }
    Caps& noTest(NoTest n) { c.noTest = n; return *this; }
    Caps& noPaperEndResume() { c.paperEndResume = false; return *this; }
    Caps& neverSilent() { c.consultsSilent = false; return *this; }
    Caps& matricola() { c.declaresMatricola = true; return *this; }
    // Void and return declared with fewer parameters than the facade passes.
    Caps& shortVoidAndReturn() {
        // The facade's form goes off and the other form on. offersMember accepts either flag, so
        // both names are still listed for model 2, while code that asks for the facade's form gets
        // false.
        c.annullaDocumento = c.inviaAperturaPraticaReso = false;
        c.annullaDocumentoOtherForm = c.inviaAperturaPraticaResoOtherForm = true;
        return *this;
    }
    Caps& lacksVoidAndReturn() {
        // Clears only the facade's form and leaves the other-form flags alone, which fits a class
        // that declares neither form; shortVoidAndReturn() is for one that declares the shorter
        // ones.
        c.annullaDocumento = c.inviaAperturaPraticaReso = false;
        return *this;
    }
    // InviaAperturaPraticaResoSpeciale declared with five parameters.
    Caps& fiveParameterResoSpeciale() {
        // Has to follow referenceMembers() in a chain, as in models 30 and 46: called earlier, its
        // false would be overwritten and both forms would be marked as present.
        c.inviaAperturaPraticaResoSpeciale = false;
        c.inviaAperturaPraticaResoSpecialeOtherForm = true;
        return *this;
    }
    // Reaches a single flag that has no method of its own. Model 40 uses it to set just one of the
    // two flags that referenceMembers() would set together.
    Caps& with(bool DriverCaps::*member) { c.*member = true; return *this; }
    // Takes one flag out of a group set before it, so it comes after the group: model 33 calls
    // lineMembers() and then clears buonoMonouso, which leaves the other three set.
    Caps& without(bool DriverCaps::*member) { c.*member = false; return *this; }
    Caps& twoParameterDisplay() { c.displayThreeArguments = false; return *this; }
    Caps& closesPort() { c.closesPortWhenReleased = true; return *this; }
    // The Sweda family: RegType naming changes nothing; the first ten seconds are checked.
    Caps& sweda() { return noTest(NoTest::AsksFirstTenSeconds).closesPort(); }
};

ControlStep set(Prop p, std::int16_t v) { return {p, Source::Constant, v}; }
ControlStep threshold(std::int16_t v) { return set(Prop::RThreshold, v); }
// The 0 here and in the next step is only a filler: the source says that the value is read from
// the model's INI section.
const ControlStep kDtrFromIni{Prop::DTREnable, Source::IniDtr, 0};
const ControlStep kHandshakingFromIni{Prop::Handshaking, Source::IniHandshaking, 0};

// Wraps a ModelRow so that a table entry can be written as a chain. Later calls win over earlier
// ones, including over what serial(), lent() and network() have already set.
struct Row {
    ModelRow r;
    operator ModelRow() const { return r; }

    // A row that never calls this keeps kWidthKept, as models 4, 18 and 20 do, and so leaves
    // MaxTextLen unchanged.
    Row& width(std::int16_t w) { r.width = w; return *this; }
    Row& afterClose(ControlSteps s) { r.afterClose = s; return *this; }
    Row& beforeOpen(ControlSteps s) { r.beforeOpen = s; return *this; }
    // Replaces the whole list instead of adding to it. Model 8 therefore repeats threshold(1)
    // ahead of its two other steps, or the threshold set by serial() would be lost. Its three
    // steps also fill ControlSteps, which has room for kMax = 3.
    Row& afterOpen(ControlSteps s) { r.afterOpen = s; return *this; }
    Row& noRetry() { r.canRetry = false; return *this; }
    // Compares against the row's own width: for model 45, a GetMAXTEXTLEN result of exactly 20
    // hands over to the width of section 42, while 25 would stand.
    Row& widthFallback(std::int32_t section) { r.widthFallbackSection = section; return *this; }
    Row& trace() { r.traceWiring = true; return *this; }
    Row& noPort() { r.portModel = false; return *this; }
    // Undoes the noPort() that network() applies, so it must come after it; model 39 ends up
    // without a control yet inside the port set.
    Row& portModel() { r.portModel = true; return *this; }
};

// Whatever is not set here keeps ModelRow's defaults: retry allowed, port model, no control steps,
// width kept and no factory until one is registered.
Row supportedRow(std::int32_t model, Wiring wiring, DriverCaps caps) {
    Row row;
    row.r.model = model;
    row.r.supported = true;
    row.r.wiring = wiring;
    row.r.caps = caps;
    return row;
}
// A serial row whose port is opened and then given the receive threshold.
Row serial(std::int32_t model, DriverCaps caps, std::int16_t rThreshold) {
    return supportedRow(model, Wiring::Serial, caps).afterOpen({threshold(rThreshold)});
}
Row lent(std::int32_t model, DriverCaps caps) { return supportedRow(model, Wiring::Lent, caps).noPort(); }
// A network or service row: no control; in the no-port set unless said otherwise.
Row network(std::int32_t model, DriverCaps caps) { return supportedRow(model, Wiring::None, caps).noPort(); }
// Keeps the number in the table with supported false, so that registration is refused and capsOf
// answers with the plain contract. Such a row still counts as a port model unless noPort()
// follows, as it does for model 48.
Row unsupported(std::int32_t model) {
    Row row;
    row.r.model = model;
    return row;
}

std::vector<ModelRow> buildTable() {
    // The Custom serial printers raise DTR and the receive threshold before the port opens,
    // and want RTS once it is open.
    const ControlSteps customBeforeOpen{threshold(1), kDtrFromIni};
    // Models 20 and 40 start from supportedRow() and not serial(), because their threshold belongs
    // before the opening; this list holds the only step left for afterwards.
    const ControlSteps customAfterOpen{set(Prop::RTSEnable, 1)};

    // Rows must stay in ascending model order, since findRow searches by halves; a new number goes
    // in its sorted place. Numbers 0 to 50 are all present, the unsupported ones included, and 999
    // comes last.
    std::vector<ModelRow> t = {
        lent(0, Caps("DEMO").lotteryAll().referenceMembers().lineMembers().noTest(NoTest::NeverAsks).neverSilent()),
        serial(1, Caps("DITRON").noVoidsOrReturnsByNumbers(), 1).width(30),
        serial(2, Caps("SWEDA").shortVoidAndReturn().sweda(), 1).width(20),
        serial(3, Caps("SAREMA").lacksVoidAndReturn().noTest(NoTest::NeverAsks), 1).width(50),
        serial(4, Caps("RCHG2000").twoParameterDisplay().noVoidsOrReturnsByNumbers(), 1),
        serial(5, Caps("DATAPROCESS").noAmountSurcharges().noVoidsOrReturnsByNumbers(), 0).afterClose({threshold(0)}).width(40),
        unsupported(6),
        serial(7, Caps("ER400SMART").noAmountSurcharges().noVoidsOrReturnsByNumbers(), 1).width(15),
        serial(8, Caps("SFERA").noAmountSurcharges().noVoidsOrReturnsByNumbers().noTest(NoTest::NeverAsks), 1)
            .afterOpen({threshold(1), set(Prop::Handshaking, 0), set(Prop::InputMode, 0)})
            .width(30),
        serial(9, Caps("OLIVETTIELA16").noVoidsOrReturnsByNumbers(), 1).width(50),
        serial(10, Caps("DITRON_ECO").noVoidsOrReturnsByNumbers(), 1).width(30),
        serial(11, Caps("SWEDA5000").sweda().noVoidsOrReturnsByNumbers(), 1).width(20),
        serial(12, Caps("FASY").noSubtotalSurcharges().noVoidsOrReturnsByNumbers(), 1).width(30),
        serial(13, Caps("COMPASS").noSubtotalSurcharges().noSubtotalDiscounts().noVoidsOrReturnsByNumbers()
                       .noTest(NoTest::AsksFirstTenSeconds), 1)
            .width(30),
        serial(14, Caps("FASY_EKO").noAmountSurcharges().noVoidsOrReturnsByNumbers(), 1).beforeOpen({kDtrFromIni}).width(15),
        serial(15, Caps("OLIVETTIELA20").noVoidsOrReturnsByNumbers().noTest(NoTest::AlwaysAsks), 1).width(20),
        serial(16, Caps("OLIVETTIELAGES10").without(&DriverCaps::voidsByNumbers), 0).beforeOpen({set(Prop::Handshaking, 0)}).width(20),
        serial(17, Caps("DITRON_CASIO").matricola().noVoidsOrReturnsByNumbers(), 1).width(30),
        serial(18, Caps("RCH_MIZAR").noVoidsOrReturnsByNumbers(), 1),
        serial(19, Caps("clsKube").matricola().noVoidsOrReturnsByNumbers().noTest(NoTest::NeverAsks), 1).width(50),
        supportedRow(20, Wiring::Serial, Caps("CUSTOM_FISCAL_PRINT_INT").rt().noPaperEndResume().neverSilent())
            .beforeOpen(customBeforeOpen)
            .afterOpen(customAfterOpen),
        serial(21, Caps("Sweda204").sweda().noVoidsOrReturnsByNumbers(), 1).beforeOpen({kHandshakingFromIni}).width(20).trace(),
        serial(22, Caps("RCH_ONDA").lotteryScontrino().rt(), 0),
        serial(23, Caps("MACCHI_S750").matricola().noAmountSurcharges().noVoidsOrReturnsByNumbers().noTest(NoTest::AlwaysAsks), 0).width(30),
        serial(24, Caps("SWEDA_MASTER").sweda().noVoidsOrReturnsByNumbers(), 1).width(20),
        serial(25, Caps("clsEpsonFP").noPaperEndResume().neverSilent().noVoidsOrReturnsByNumbers(), 0)
            .beforeOpen({set(Prop::Handshaking, 2)})
            .width(25),
        serial(26, Caps("clsMicrelec_Edipos_2_0").lotteryAll().referenceMembers().lineMembers().rt().noSurcharges()
                       .noTest(NoTest::AlwaysAsks), 0)
            .beforeOpen({set(Prop::Handshaking, 0)})
            .width(20),
        network(27, Caps("CUSTOM_IP").comm(Comm::KeepsNothing).lotteryAll().referenceMembers().lineMembers().rt()
                        .noPaperEndResume().neverSilent()),
        unsupported(28),
        serial(29, Caps("DITRON_2014").noVoidsOrReturnsByNumbers(), 1).width(30),
        network(30, Caps("EPSON_MATE_WEB").comm(Comm::None).lotteryAll().referenceMembers()
                        .fiveParameterResoSpeciale().lineMembers().rt()
                        .without(&DriverCaps::surchargeAmountOnSubtotal))
            .width(25),
        network(31, Caps("DITRON_WinECR").comm(Comm::KeepsNothing).lotteryAnnulla().lotteryScontrino()
                        .lineMembers().rt())
            .width(30)
            .noRetry(),
        network(32, Caps("DITRON_REST").comm(Comm::KeepsNothing).rt()).width(30).noRetry(),
        serial(33, Caps("XON_XOFF_RT").lotteryAll().referenceMembers().lineMembers()
                       .without(&DriverCaps::buonoMonouso).rt().noTest(NoTest::NeverAsks), 1)
            .width(50),
        serial(34, Caps("RCH_PRINTF").lotteryAll().referenceMembers().lineMembers().rt(), 1).width(40),
        serial(35, Caps("OLIVETTIELAGESRT").lotteryScontrino().ignoresReceiptLottery().rt(), 0).beforeOpen({set(Prop::Handshaking, 0)}).width(40),
        network(36, Caps("OLIVETTIELAGESRT_IP").comm(Comm::None).lotteryScontrino().ignoresReceiptLottery().rt()).width(40),
        unsupported(37),
        unsupported(38),
        // Talks over TCP, yet is a port model: the port check and the teardown still run.
        network(39, Caps("DITRON_Streaming").comm(Comm::KeepsNothing).rt()).portModel().width(30).noRetry(),
        supportedRow(40, Wiring::Serial, Caps("CUSTOM_RT_RS232").lotteryScontrino()
                                             .with(&DriverCaps::inviaAperturaPraticaResoSpeciale).lineMembers().rt()
                                             .noPaperEndResume().neverSilent())
            .beforeOpen(customBeforeOpen)
            .afterOpen(customAfterOpen),
        network(41, Caps("RCH_PRINTF_ETH").comm(Comm::None).lotteryAll().referenceMembers().lineMembers().rt())
            .width(40),
        unsupported(42),
        serial(43, Caps("OLIVETTIELAGESRT_15").lotteryScontrino().lineMembers().rt(), 0)
            .beforeOpen({set(Prop::Handshaking, 0)})
            .width(40),
        network(44, Caps("OLIVETTIELAGESRT_IP_15").comm(Comm::None).lotteryScontrino().lineMembers().rt())
            .width(40),
        network(45, Caps("clsMicrelec_Edipos_LAN").comm(Comm::None).lotteryScontrino().lineMembers().rt().noSurcharges()
                        .noTest(NoTest::AlwaysAsks))
            .width(20)
            .widthFallback(42),
        serial(46, Caps("EPSON_RT_RS232").lotteryReso().lotteryScontrino().referenceMembers()
                       .fiveParameterResoSpeciale().lineMembers().rt().neverSilent(), 0)
            .beforeOpen({set(Prop::Handshaking, 2)})
            .width(25),
        network(47, Caps("clsMicrelec_Edipos_LAN_1_4").comm(Comm::None).lotteryScontrino().lineMembers().rt().noSurcharges()
                        .noTest(NoTest::AlwaysAsks))
            .width(20),
        unsupported(48).noPort(),
        network(49, Caps("clsMicrelec_G100_LAN").comm(Comm::None).lotteryScontrino().lineMembers().noSurcharges()
                        .noTest(NoTest::AlwaysAsks))
            .width(20),
        serial(50, Caps("Micrelec_G100_RS232").lotteryScontrino().lineMembers().rt().noTest(NoTest::AlwaysAsks), 0)
            .beforeOpen({set(Prop::Handshaking, 0)})
            .width(20),
        lent(999, Caps("LINEPRINTER").lacksVoidAndReturn().noTest(NoTest::NeverAsks).neverSilent()),
    };
    return t;
}

std::vector<ModelRow>& table() {
    // Built once, on the first call from any function here. The vector is never resized
    // afterwards, which keeps the row pointers, the span and the capability references handed out
    // below valid.
    static std::vector<ModelRow> rows = buildTable();
    return rows;
}

ModelRow* findRow(std::int32_t model) {
    auto& rows = table();
    // Finds the first row whose number is not below the one asked for, which may be a different
    // row or the end. For 60 it stops at 999 and for 1000 at the end, so the next line checks both
    // before it returns a row.
    auto it = std::lower_bound(rows.begin(), rows.end(), model,
                               [](const ModelRow& r, std::int32_t m) { return r.model < m; });
    return it != rows.end() && it->model == model ? &*it : nullptr;
}

const DriverCaps kPlainContract{};

}  // namespace

const ModelRow* findModel(std::int32_t model) { return findRow(model); }

// Views the live rows and not a copy, so factories registered later show up in a span taken
// earlier.
std::span<const ModelRow> modelRows() { return table(); }

const DriverCaps& capsOf(std::int32_t model) {
    const ModelRow* row = findRow(model);
    // Number 60 has no row and number 6 has an unsupported one; both get the shared plain
    // contract. The result is a reference in either case, so callers need no null check.
    return row && row->supported ? row->caps : kPlainContract;
}

// Changes the row in place and leaves its capabilities alone; the declared members are stored
// beside them for comparison and do not alter them.
bool registerDriverFactory(std::int32_t model, DriverFactory factory, std::optional<DriverClassMembers> members) {
    ModelRow* row = findRow(model);
    // A refused number leaves the table untouched, so the result is the caller's only sign that
    // nothing was plugged in.
    if (!row || !row->supported) return false;
    // A second registration for the same number replaces the first. Factory and members are
    // written together, so registering without members also clears those of the earlier class.
    row->create = factory;
    row->members = members;
    return true;
}

DriverFactory driverFactory(std::int32_t model) {
    const ModelRow* row = findRow(model);
    // nullptr covers both an unknown number and a row without a registered factory; use findModel
    // to tell them apart.
    return row ? row->create : nullptr;
}

// The lottery forms have no entry, so asking for AnnullaDocumentoLotteria gives false even for a
// class whose lottery flags are set.
bool offersMember(const DriverCaps& caps, std::string_view name) {
    // The comparison below is exact, so the entries must be spelled in capitals; a mixed-case
    // entry would never match.
    const std::string n = upper(name);
    struct Member {
        const char* name;
        bool offered;
    };
    // Entries with a plain true are the same for every class; the others follow a flag. Where a
    // member has an other-form flag, either form is enough, because the question is whether the
    // name exists and not whether the facade can call it.
    const Member members[] = {
        {"ANNULLADOCUMENTO", caps.annullaDocumento || caps.annullaDocumentoOtherForm},
        {"INVIAAPERTURAPRATICARESO", caps.inviaAperturaPraticaReso || caps.inviaAperturaPraticaResoOtherForm},
        {"DISPLAY", true},
        {"INVIAVARCOURTESY", true},
        {"INVIACOURTESY", true},
        {"INVIAINTESTAZIONE", true},
        {"INVIACONFERMA", true},
        {"PAPERENDRESUME", caps.paperEndResume},
        {"GETORDINETOTALI", true},
        {"INVIACHIUSURAFISCALE", true},
        {"INVIAGIORNALEIVA", true},
        {"INVIATOTALE", true},
        {"INVIASUBTOTALE", true},
        {"INVIARIGA", true},
        {"INVIAAPERTURASCONTRINO", true},
        {"INVIACHIUSURASCONTRINO", true},
        {"INVIAAPERTURASCONTRINONF", true},
        {"INVIACHIUSURASCONTRINONF", true},
        {"INVIAAPERTURACASSETTO", true},
        {"INVIACODICEFISCALE", true},
        {"INVIATESTO", true},
        {"INVIARAPPORTOTOTALI", true},
        {"VERIFICAREGISTRATORECONNESSO", true},
        {"COMMOBJ", caps.comm != Comm::None},
        {"GETSERIALNO", true},
        {"CLEARDISPLAY", true},
        {"IMPOSTAREPARTI", true},
        {"STAMPADGFE", true},
        {"RISTAMPASCONTRINO", true},
        {"QUERY", true},
        {"INVIABARCODEEX", true},
        {"FNOTEST", true},
        {"F_SILENT", true},
        {"MATRICOLA", caps.declaresMatricola},
        {"ANNULLADOCUMENTOSPECIALE", caps.annullaDocumentoSpeciale},
        {"INVIAAPERTURAPRATICARESOSPECIALE",
         caps.inviaAperturaPraticaResoSpeciale || caps.inviaAperturaPraticaResoSpecialeOtherForm},
        {"INVIARIGAOMAGGIO", caps.inviaRigaOmaggio},
        {"SCONTOPAGARE", caps.scontoPagare},
        {"STORNOACCONTO", caps.stornoAcconto},
        {"BUONOMONOUSO", caps.buonoMonouso},
        {"ISRT", caps.isRT},
    };
    for (const Member& m : members)
        if (n == m.name) return m.offered;
    // An unlisted name, the empty one included, counts as not offered, so a new public member
    // needs an entry above.
    return false;
}

}  // namespace q2
