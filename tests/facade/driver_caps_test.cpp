// Every driver class built into the program and its row in the model table say the same
// about the optional members. The facade calls a member, or answers for it, from the row
// alone: a row that offers a member the class does not override gets BASE's answer instead
// of the register's, and an override the row does not offer is never called.
#include "facade/driver_class.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/all_drivers.h"
#include "facade/model_table.h"

namespace q2 {
namespace {

using M = OptionalMember;

// How a row states each optional member.
struct Claim {
    OptionalMember member;
    const char* name;
    bool DriverCaps::*offered;    // the facade calls the member's contract form
    bool DriverCaps::*otherForm;  // the class declares it with other parameters; nullptr: no such form
    bool baseBodyServes;          // BASE's body is an answer a class may offer as it stands
};

const Claim kClaims[] = {
    {M::AnnullaDocumento, "AnnullaDocumento", &DriverCaps::annullaDocumento, &DriverCaps::annullaDocumentoOtherForm,
     false},
    {M::AnnullaDocumentoLotteria, "AnnullaDocumentoLotteria", &DriverCaps::lotteryAnnullaDocumento, nullptr, false},
    {M::InviaAperturaPraticaReso, "InviaAperturaPraticaReso", &DriverCaps::inviaAperturaPraticaReso,
     &DriverCaps::inviaAperturaPraticaResoOtherForm, false},
    {M::InviaAperturaPraticaResoLotteria, "InviaAperturaPraticaResoLotteria",
     &DriverCaps::lotteryInviaAperturaPraticaReso, nullptr, false},
    {M::InviaAperturaScontrinoLotteria, "InviaAperturaScontrinoLotteria", &DriverCaps::lotteryInviaAperturaScontrino,
     nullptr, false},
    {M::AnnullaDocumentoSpeciale, "AnnullaDocumentoSpeciale", &DriverCaps::annullaDocumentoSpeciale, nullptr, false},
    {M::InviaAperturaPraticaResoSpeciale, "InviaAperturaPraticaResoSpeciale",
     &DriverCaps::inviaAperturaPraticaResoSpeciale, &DriverCaps::inviaAperturaPraticaResoSpecialeOtherForm, false},
    {M::InviaRigaOmaggio, "InviaRigaOmaggio", &DriverCaps::inviaRigaOmaggio, nullptr, false},
    {M::ScontoPagare, "ScontoPagare", &DriverCaps::scontoPagare, nullptr, false},
    {M::StornoAcconto, "StornoAcconto", &DriverCaps::stornoAcconto, nullptr, false},
    {M::BuonoMonouso, "BuonoMonouso", &DriverCaps::buonoMonouso, nullptr, false},
    {M::IsRT, "IsRT", &DriverCaps::isRT, nullptr, false},
    // BASE's PaperEndResume does nothing and succeeds, which is all most registers need.
    {M::PaperEndResume, "PaperEndResume", &DriverCaps::paperEndResume, nullptr, true},
};

// Where a row and what its class declares part, one line each.
std::vector<std::string> disagreements(const DriverCaps& caps, const DriverClassMembers& members) {
    std::vector<std::string> out;
    for (const Claim& c : kClaims) {
        const std::string name = c.name;
        const bool overridden = members.overrides(c.member), offered = caps.*c.offered;
        if (overridden && !offered) out.push_back(name + ": overridden, the row does not offer it");
        if (offered && !overridden && !c.baseBodyServes) out.push_back(name + ": offered by the row, not overridden");
        const bool other = members.declaresOtherForm(c.member), otherInRow = c.otherForm && caps.*c.otherForm;
        if (other && !otherInRow) out.push_back(name + ": declared in another form, the row does not say so");
        if (otherInRow && !other) out.push_back(name + ": the row names another form the class does not declare");
    }
    return out;
}

TEST(DriverCaps, EveryRegisteredClassDeclaresWhatItsRowOffers) {
    registerAllDrivers();
    int classes = 0;
    for (const ModelRow& row : modelRows()) {
        if (!row.create) continue;
        SCOPED_TRACE(std::string(row.caps.className) + ", model " + std::to_string(row.model));
        // A factory without its class cannot be checked: families register with registerDriverClass.
        ASSERT_TRUE(row.members.has_value());
        EXPECT_EQ(disagreements(row.caps, *row.members), std::vector<std::string>{});
        ++classes;
    }
    EXPECT_GT(classes, 0);
}

// Small classes that declare what the real ones do.
struct Plain : BASE {
    using BASE::BASE;
};
struct RtLines : BASE {
    using BASE::BASE;
    bool IsRT() override { return true; }
    std::int32_t InviaRigaOmaggio() override { return 0; }
};
struct BelowRtLines : RtLines {
    using RtLines::RtLines;
};
struct VoidAndReturn : BASE {
    using BASE::BASE;
    std::int32_t AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) override {
        return 0;
    }
    std::int32_t InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) override {
        return 0;
    }
};
// The reference return declared with the document's numbers beside the contract's form.
struct FiveParameterReturn : VoidAndReturn {
    using VoidAndReturn::VoidAndReturn;
    using BASE::InviaAperturaPraticaResoSpeciale;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime&, std::int32_t, std::int32_t, const std::string&,
                                                  const std::string&) {
        return 0;
    }
};
struct PaperEnd : VoidAndReturn {
    using VoidAndReturn::VoidAndReturn;
    std::int32_t PaperEndResume() override { return 0; }
};
// A void with fewer parameters, hiding the contract's form.
struct ShortVoid : BASE {
    using BASE::BASE;
    std::int32_t AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t) { return 0; }
};

OptionalMembers setOf(std::initializer_list<OptionalMember> members) {
    OptionalMembers out;
    for (OptionalMember m : members) out.set(static_cast<std::size_t>(m));
    return out;
}

TEST(DriverCaps, ReadsWhatAClassDeclares) {
    struct Case {
        const char* name;
        DriverClassMembers read;
        OptionalMembers overridden, otherForm;
    };
    const Case cases[] = {
        {"Plain", membersOf<Plain>(), {}, {}},
        {"RtLines", membersOf<RtLines>(), setOf({M::IsRT, M::InviaRigaOmaggio}), {}},
        {"BelowRtLines", membersOf<BelowRtLines>(), setOf({M::IsRT, M::InviaRigaOmaggio}), {}},
        {"FiveParameterReturn", membersOf<FiveParameterReturn>(),
         setOf({M::AnnullaDocumento, M::InviaAperturaPraticaReso}), setOf({M::InviaAperturaPraticaResoSpeciale})},
        {"ShortVoid", membersOf<ShortVoid>(), {}, setOf({M::AnnullaDocumento})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.read.overridden, c.overridden) << c.name;
        EXPECT_EQ(c.read.otherForm, c.otherForm) << c.name;
    }
}

TEST(DriverCaps, SaysWhereARowAndItsClassPart) {
    DriverCaps rtRow;  // the plain contract: void and return offered
    rtRow.isRT = rtRow.inviaRigaOmaggio = rtRow.scontoPagare = true;
    DriverCaps noVoid;
    noVoid.annullaDocumento = noVoid.inviaAperturaPraticaReso = false;
    DriverCaps fiveParameterRow;
    fiveParameterRow.inviaAperturaPraticaResoSpecialeOtherForm = true;
    DriverCaps shortVoidRow;
    shortVoidRow.annullaDocumento = shortVoidRow.inviaAperturaPraticaReso = false;
    shortVoidRow.annullaDocumentoOtherForm = true;
    DriverCaps withoutPaperEnd;
    withoutPaperEnd.paperEndResume = false;

    struct Case {
        const char* name;
        DriverCaps caps;
        DriverClassMembers members;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"agreeing", fiveParameterRow, membersOf<FiveParameterReturn>(), {}},
        {"the base body serves", DriverCaps{}, membersOf<VoidAndReturn>(), {}},
        {"offered, not overridden",
         rtRow,
         membersOf<RtLines>(),
         {"AnnullaDocumento: offered by the row, not overridden",
          "InviaAperturaPraticaReso: offered by the row, not overridden",
          "ScontoPagare: offered by the row, not overridden"}},
        {"overridden, not offered",
         noVoid,
         membersOf<BelowRtLines>(),
         {"InviaRigaOmaggio: overridden, the row does not offer it", "IsRT: overridden, the row does not offer it"}},
        {"other form unsaid",
         DriverCaps{},
         membersOf<FiveParameterReturn>(),
         {"InviaAperturaPraticaResoSpeciale: declared in another form, the row does not say so"}},
        {"other form only in the row",
         shortVoidRow,
         membersOf<Plain>(),
         {"AnnullaDocumento: the row names another form the class does not declare"}},
        {"short form", shortVoidRow, membersOf<ShortVoid>(), {}},
        {"lacking PaperEndResume", withoutPaperEnd, membersOf<VoidAndReturn>(), {}},
        {"PaperEndResume the row lacks",
         withoutPaperEnd,
         membersOf<PaperEnd>(),
         {"PaperEndResume: overridden, the row does not offer it"}},
    };
    for (const Case& c : cases) EXPECT_EQ(disagreements(c.caps, c.members), c.expected) << c.name;
}

}  // namespace
}  // namespace q2
