// The facade's forwarding and fall-backs, over every model number of the registry.
#include <set>

#include "facade_fixture.h"
#include "support/recording_windows.h"

namespace q2::test {
namespace {

// The texts of the boxes shown when a line member is not supported. The first ends without an
// exclamation mark and the other three with one; they are handed to the expected boxes as they
// stand, so the difference has to stay.
const std::string kOmaggio = "Riga omaggio: funzione non supportata";
const std::string kSconto = "Sconto a pagare: funzione non supportata!";
const std::string kStorno = "Storno acconto: funzione non supportata!";
const std::string kBuono = "Buono Monouso: funzione non supportata!";

// What each class offers, as the driver classes are described.
struct Offer {
    // The key of the row. It is also what setModel gets, so each row must be a number the registry
    // supports.
    std::int32_t model;
    // A missing letter means the class has no form that takes the lottery code. Model 46 has "PS":
    // a return and an opening can carry the code, a void cannot.
    const char* lottery;    // lottery forms: A AnnullaDocumento, P InviaAperturaPraticaReso, S InviaAperturaScontrino
    bool voidAndReturn;     // the short forms take the facade's five and four arguments
    // Narrower than the list of member names: model 46 lists InviaAperturaPraticaResoSpeciale as a
    // member, but has no P here because it cannot be called with the facade's three arguments.
    const char* reference;  // callable with three arguments: A AnnullaDocumentoSpeciale, P ...ResoSpeciale
    const char* lines;      // O InviaRigaOmaggio, S ScontoPagare, T StornoAcconto, B BuonoMonouso
    // Decides whether a successful connection check may be followed by a question to the driver
    // about RT mode.
    bool isRT;
    bool paperEndResume;
    // False for model 4 alone, which has a Display but not one that takes three arguments.
    bool displayThree;
};

// Shorthand for the table. The row of 30, "APS", Y, "A", "OSTB", Y, Y, Y, reads: all three lottery
// forms, the short void and return, the void by reference but not the return, all four line
// members, IsRT, PaperEndResume and the Display with three arguments.
constexpr bool Y = true, N = false;
const Offer kOffers[] = {
    {0, "APS", Y, "AP", "OSTB", N, Y, Y},  {1, "", Y, "", "", N, Y, Y},
    {2, "", N, "", "", N, Y, Y},           {3, "", N, "", "", N, Y, Y},
    {4, "", Y, "", "", N, Y, N},           {5, "", Y, "", "", N, Y, Y},
    {7, "", Y, "", "", N, Y, Y},           {8, "", Y, "", "", N, Y, Y},
    {9, "", Y, "", "", N, Y, Y},           {10, "", Y, "", "", N, Y, Y},
    {11, "", Y, "", "", N, Y, Y},          {12, "", Y, "", "", N, Y, Y},
    {13, "", Y, "", "", N, Y, Y},          {14, "", Y, "", "", N, Y, Y},
    {15, "", Y, "", "", N, Y, Y},          {16, "", Y, "", "", N, Y, Y},
    {17, "", Y, "", "", N, Y, Y},          {18, "", Y, "", "", N, Y, Y},
    {19, "", Y, "", "", N, Y, Y},          {20, "", Y, "", "", Y, N, Y},
    {21, "", Y, "", "", N, Y, Y},          {22, "S", Y, "", "", Y, Y, Y},
    {23, "", Y, "", "", N, Y, Y},          {24, "", Y, "", "", N, Y, Y},
    {25, "", Y, "", "", N, N, Y},          {26, "APS", Y, "AP", "OSTB", Y, Y, Y},
    {27, "APS", Y, "AP", "OSTB", Y, N, Y}, {29, "", Y, "", "", N, Y, Y},
    {30, "APS", Y, "A", "OSTB", Y, Y, Y},  {31, "AS", Y, "", "OSTB", Y, Y, Y},
    {32, "", Y, "", "", Y, Y, Y},          {33, "APS", Y, "AP", "OST", Y, Y, Y},
    {34, "APS", Y, "AP", "OSTB", Y, Y, Y}, {35, "S", Y, "", "", Y, Y, Y},
    {36, "S", Y, "", "", Y, Y, Y},         {39, "", Y, "", "", Y, Y, Y},
    {40, "S", Y, "P", "OSTB", Y, N, Y},    {41, "APS", Y, "AP", "OSTB", Y, Y, Y},
    {43, "S", Y, "", "OSTB", Y, Y, Y},     {44, "S", Y, "", "OSTB", Y, Y, Y},
    {45, "S", Y, "", "OSTB", Y, Y, Y},     {46, "PS", Y, "A", "OSTB", Y, Y, Y},
    {47, "S", Y, "", "OSTB", Y, Y, Y},     {49, "S", Y, "", "OSTB", N, Y, Y},
    {50, "S", Y, "", "OSTB", Y, Y, Y},     {999, "", N, "", "", N, Y, Y},
};

bool has(const char* set, char c) { return std::string(set).find(c) != std::string::npos; }

using Calls = std::vector<std::string>;
const DateTime kData{2026, 12, 1};

// The tests tell who answered by the result. 7 is what a fake driver gives when no other result is
// set for the member, and 300 is the facade's own answer for something not supported. The list of
// events then shows which driver members ran, and in what order.
class FacadeForward : public FacadeTest {
protected:
    // Sets the model with RT mode as given and forgets the setting's records.
    void prepare(const Offer& o, bool rt) {
        // The model comes first and the mode second, so the wanted RT mode stands whatever
        // selecting a model does to fModoRT.
        setModel(o.model);
        tc.ctx.fModoRT = rt;
    }
};

// The tests that loop over the models walk kOffers, so a supported model missing from the table
// would go untested without any failure. This comparison turns such a gap into one, and likewise a
// row for a number that is not supported.
TEST_F(FacadeForward, OfferTableCoversEverySupportedModel) {
    std::set<std::int32_t> offered;
    for (const Offer& o : kOffers) offered.insert(o.model);
    const auto models = supportedModels();
    EXPECT_EQ(offered, std::set<std::int32_t>(models.begin(), models.end()));
}

TEST_F(FacadeForward, VoidAndReturnChooseTheirFormFromTheClass) {
    // Ties a letter of Offer::lottery to the two events the fake driver may record. The number in
    // brackets counts the arguments, the lottery code being the extra one in the long form.
    struct Member {
        char lottery;
        const char* shortForm;
        const char* longForm;
        std::function<std::int32_t(const std::string&)> call;
    };
    const Member members[] = {
        {'A', "AnnullaDocumento(5)", "AnnullaDocumento(6)",
         [this](const std::string& code) {
             return reg.AnnullaDocumento(kData, 12, 3, Currency::fromRaw(10000), "MAT1", code);
         }},
        {'P', "InviaAperturaPraticaReso(4)", "InviaAperturaPraticaReso(5)",
         [this](const std::string& code) { return reg.InviaAperturaPraticaReso(kData, 12, 3, "MAT1", code); }},
    };
    for (const Offer& o : kOffers) {
        for (const Member& m : members) {
            for (bool rt : {false, true}) {
                for (std::string code : {"", "LOTTERIA1"}) {
                    SCOPED_TRACE(::testing::Message() << "model " << o.model << " " << m.shortForm << " rt " << rt
                                                      << " code '" << code << "'");
                    prepare(o, rt);
                    Calls expected;
                    // The long form needs three things at once: RT mode, a code, and the letter in
                    // the class. Failing one of the last two, RT mode falls back to the short
                    // form. With 46 ("PS") and LOTTERIA1, the return runs with five arguments, but
                    // the void runs as AnnullaDocumento(5), without the code. Outside RT mode
                    // neither form runs.
                    if (rt && !code.empty() && has(o.lottery, m.lottery))
                        expected = {m.longForm};
                    else if (rt && o.voidAndReturn)
                        expected = {m.shortForm};
                    // An empty list of calls must go with 300. Models 2, 3 and 999 have neither
                    // form, so they give 300 in RT mode as well.
                    EXPECT_EQ(m.call(code), expected.empty() ? 300 : 7);
                    EXPECT_EQ(events, expected);
                }
            }
        }
    }
}

TEST_F(FacadeForward, ReceiptOpeningUsesTheLotteryFormWheneverTheClassHasIt) {
    for (const Offer& o : kOffers) {
        for (std::string code : {"", "LOTTERIA1"}) {
            SCOPED_TRACE(::testing::Message() << "model " << o.model << " code '" << code << "'");
            // RT mode is off on purpose. Unlike a void or a return, an opening takes the lottery
            // form wherever the class has it, even outside RT mode and with an empty code.
            prepare(o, false);
            std::int32_t numero = 0;
            EXPECT_EQ(reg.InviaAperturaScontrino(numero, code), 7);
            EXPECT_EQ(events, Calls{has(o.lottery, 'S') ? "InviaAperturaScontrino(2)" : "InviaAperturaScontrino(1)"});
        }
    }
}

TEST_F(FacadeForward, ReferenceMembersOnlyInRtModeAndWithTheThreeArgumentForm) {
    for (const Offer& o : kOffers) {
        for (bool rt : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "model " << o.model << " rt " << rt);
            prepare(o, rt);
            // The two members are judged apart: 30 and 46 have the void by reference and not the
            // return, 40 has the return and not the void. The one that is missing answers 300
            // without reaching the driver.
            const bool annulla = rt && has(o.reference, 'A');
            EXPECT_EQ(reg.AnnullaDocumentoSpeciale(kData, "0001-0002", ""), annulla ? 7 : 300);
            const bool reso = rt && has(o.reference, 'P');
            EXPECT_EQ(reg.InviaAperturaPraticaResoSpeciale(kData, "0001-0002", "LOT"), reso ? 7 : 300);
            // Both calls write to the same list, which is not cleared between them, so the void
            // has to come before the return here.
            Calls expected;
            if (annulla) expected.push_back("AnnullaDocumentoSpeciale");
            if (reso) expected.push_back("InviaAperturaPraticaResoSpeciale");
            EXPECT_EQ(events, expected);
        }
    }
}

TEST_F(FacadeForward, LineMembersAnswerNotSupportedWithTheirBoxOnClassesWithoutThem) {
    // Ties a letter of Offer::lines to the event of the member and to the text of its box.
    const std::pair<char, std::pair<const char*, const std::string*>> lines[] = {
        {'O', {"InviaRigaOmaggio", &kOmaggio}},
        {'S', {"ScontoPagare", &kSconto}},
        {'T', {"StornoAcconto", &kStorno}},
        {'B', {"BuonoMonouso", &kBuono}},
    };
    auto invoke = [this](char code) {
        const Currency importo = Currency::fromRaw(50000);
        switch (code) {
        case 'O': return reg.InviaRigaOmaggio();
        case 'S': return reg.ScontoPagare(importo);
        case 'T': return reg.StornoAcconto(importo);
        // Takes 'B', the one letter of the table without a case of its own, and gives the lambda a
        // return on every path.
        default: return reg.BuonoMonouso(importo);
        }
    };
    reg.set_f_silent(true);  // the boxes appear in silent mode too
    for (const Offer& o : kOffers) {
        for (const auto& [code, line] : lines) {
            SCOPED_TRACE(::testing::Message() << "model " << o.model << " " << line.first);
            prepare(o, true);
            // Clears the boxes of the previous round, so that the size check below counts those of
            // this call alone.
            tc.ui.shown.clear();
            const bool offered = has(o.lines, code);
            // An answer is queued only where a box is due. For 33 ("OST") that is BuonoMonouso
            // alone; the other three members reach the driver and must show nothing.
            if (!offered) tc.ui.expect(*line.second, IDOK);
            EXPECT_EQ(invoke(code), offered ? 7 : 300);
            EXPECT_EQ(events, offered ? Calls{line.first} : Calls{});
            // ASSERT, because the lines below read shown[0].
            ASSERT_EQ(tc.ui.shown.size(), offered ? 0u : 1u);
            if (!offered) {
                const MessageBoxRequest& box = tc.ui.shown[0];
                EXPECT_EQ(box.caption, "Quilmera2");
                EXPECT_EQ(box.buttons, Buttons::Ok);
                EXPECT_EQ(box.icon, Icon::None);
                EXPECT_FALSE(box.systemModal);
            }
        }
    }
    // An answer still queued here would mean that an expected box never appeared.
    EXPECT_TRUE(tc.ui.allAnswered());
}

// Two kinds of lack give two errors. A class without PaperEndResume raises MemberMissing, while
// model 4 has a Display that takes other arguments and raises WrongArguments. Number and text are
// both checked.
TEST_F(FacadeForward, MembersSomeClassesLackFailBeforeTheDriverRuns) {
    for (const Offer& o : kOffers) {
        SCOPED_TRACE(o.model);
        prepare(o, true);
        if (o.paperEndResume) {
            EXPECT_EQ(reg.PaperEndResume(), 7);
        } else {
            try {
                reg.PaperEndResume();
                // Reached only if the call returns. Without it, a call that wrongly succeeds would
                // skip the catch and pass unnoticed here.
                ADD_FAILURE() << "PaperEndResume did not fail";
            } catch (const RunError& e) {
                EXPECT_EQ(e.number(), errnum::MemberMissing);
                EXPECT_EQ(e.description(), "Object doesn't support this property or method");
            }
        }
        if (o.displayThree) {
            EXPECT_EQ(reg.Display("RIGA 1", "RIGA 2", 3), 7);
        } else {
            try {
                reg.Display("RIGA 1", "RIGA 2", 3);
                ADD_FAILURE() << "Display did not fail";
            } catch (const RunError& e) {
                EXPECT_EQ(e.number(), errnum::WrongArguments);
                EXPECT_EQ(e.description(), "Wrong number of arguments or invalid property assignment");
            }
        }
        // The failing call must leave no event: model 4 records PaperEndResume alone, model 20
        // Display alone.
        Calls expected;
        if (o.paperEndResume) expected.push_back("PaperEndResume");
        if (o.displayThree) expected.push_back("Display");
        EXPECT_EQ(events, expected);
    }
}

TEST_F(FacadeForward, ConnectionCheckProbesRtModeOnlyOnClassesWithIsRT) {
    // rtBefore is the mode before the call, check the result the driver gives, and answer what its
    // IsRT would say if asked.
    struct Case {
        bool rtBefore;
        std::int32_t check;
        bool answer;
    };
    // The first two cases let the probe run and take over its answer, true or false. With 60 the
    // check has failed and nothing is asked. In the last one RT mode is already on, so an IsRT
    // that would say false is not consulted and cannot switch it off.
    const Case cases[] = {{false, 0, true}, {false, 0, false}, {false, 60, true}, {true, 0, false}};
    for (const Offer& o : kOffers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "model " << o.model << " rt " << c.rtBefore << " check "
                                              << c.check << " answer " << c.answer);
            prepare(o, c.rtBefore);
            fakeDrivers().results["VerificaRegistratoreConnesso"] = {c.check};
            fakeDrivers().isRT = c.answer;
            EXPECT_EQ(reg.VerificaRegistratoreConnesso(), c.check);
            // All three conditions are needed. Asking a class without IsRT would call a member it
            // does not have.
            const bool probed = o.isRT && !c.rtBefore && c.check == 0;
            const Calls expected = probed ? Calls{"VerificaRegistratoreConnesso", "IsRT"}
                                          : Calls{"VerificaRegistratoreConnesso"};
            // What an unanswered check leaves on a serial line is another test's.
            std::erase(events, std::string("DiscardOutput"));
            EXPECT_EQ(events, expected);
            EXPECT_EQ(tc.ctx.fModoRT, probed ? c.answer : c.rtBefore);
            // The name is in lower case to show that letter case does not matter.
            EXPECT_EQ(reg.PropertyExists(reg.driver(), "isrt"), o.isRT);
        }
    }
}

TEST_F(FacadeForward, ErrorsInsideTheDriverReachTheCallerWithoutAFallBack) {
    // The long void and return expected below are used in RT mode only, and this test does not set
    // it: it relies on fModoRT being on once model 34 is chosen.
    setModel(34);  // has every lottery form
    const RunError failure(8010, "The device is not available");
    // Errors are stored under the bare member name, so this one hits the form with six arguments
    // and the one with five alike.
    fakeDrivers().errors.emplace("AnnullaDocumento", failure);
    fakeDrivers().errors.emplace("InviaAperturaPraticaReso", failure);
    fakeDrivers().errors.emplace("InviaAperturaScontrino", failure);
    std::int32_t numero = 0;
    std::string code = "LOTTERIA1";
    EXPECT_THROW(reg.AnnullaDocumento(kData, 1, 2, Currency{}, "", code), RunError);
    EXPECT_THROW(reg.InviaAperturaPraticaReso(kData, 1, 2, "", code), RunError);
    EXPECT_THROW(reg.InviaAperturaScontrino(numero, code), RunError);
    EXPECT_THROW(reg.AnnullaDocumento(kData, 1, 2, Currency{}, "", ""), RunError);
    // One event for each call: when the long form fails, the short one is not tried in its place.
    // A retry could carry out a void twice if the first attempt had already reached the device.
    // The last event comes from the call with an empty code, which chooses the short form from the
    // start.
    EXPECT_EQ(events, (Calls{"AnnullaDocumento(6)", "InviaAperturaPraticaReso(5)", "InviaAperturaScontrino(2)",
                             "AnnullaDocumento(5)"}));
}

// For these six members 300 does not prove that the class lacks them: an error raised inside the
// driver is turned into the same answer. Model 34 offers them all, so the 300 here comes from the
// error.
TEST_F(FacadeForward, ErrorsInsideGuardedLineAndReferenceMembersAnswerNotSupported) {
    setModel(34);
    const RunError failure(8010, "The device is not available");
    for (const char* m : {"AnnullaDocumentoSpeciale", "InviaAperturaPraticaResoSpeciale", "InviaRigaOmaggio",
                          "ScontoPagare", "StornoAcconto", "BuonoMonouso"})
        fakeDrivers().errors.emplace(m, failure);
    EXPECT_EQ(reg.AnnullaDocumentoSpeciale(kData, "X", ""), 300);
    EXPECT_EQ(reg.InviaAperturaPraticaResoSpeciale(kData, "X", ""), 300);
    // Queued only now because the two reference members above show no box. The order is that of
    // the four calls below.
    tc.ui.expect(kOmaggio).expect(kSconto).expect(kStorno).expect(kBuono);
    EXPECT_EQ(reg.InviaRigaOmaggio(), 300);
    EXPECT_EQ(reg.ScontoPagare(Currency::fromRaw(1)), 300);
    EXPECT_EQ(reg.StornoAcconto(Currency::fromRaw(1)), 300);
    EXPECT_EQ(reg.BuonoMonouso(Currency::fromRaw(1)), 300);
    EXPECT_TRUE(tc.ui.allAnswered());
}

TEST_F(FacadeForward, PlainForwardsCallTheMemberOfTheSameNameAndPassErrorsOn) {
    setModel(1);
    Currency importo = Currency::fromRaw(10000);
    std::int16_t totNum = 0;
    const std::vector<std::string> righe{"A", "B"};
    // Members that return text or a list are wrapped to give 7 when the value is the one the fake
    // driver supplies and -1 otherwise, so one comparison serves the whole table.
    struct Forward {
        const char* member;
        std::function<std::int32_t()> call;
    };
    const Forward forwards[] = {
        {"Display", [&] { return reg.Display("A", "B", 1); }},
        {"InviaVarCourtesy", [&] { return reg.InviaVarCourtesy("A"); }},
        {"InviaCourtesy", [&] { return reg.InviaCourtesy(righe); }},
        {"InviaIntestazione", [&] { return reg.InviaIntestazione(righe); }},
        {"InviaConferma", [&] { return reg.InviaConferma(); }},
        {"PaperEndResume", [&] { return reg.PaperEndResume(); }},
        {"InviaGiornaleIVA", [&] { return reg.InviaGiornaleIVA(); }},
        {"InviaTotale", [&] { return reg.InviaTotale(importo, "CONTANTE", totNum); }},
        {"InviaSubtotale", [&] { return reg.InviaSubtotale(importo, 0.0f); }},
        {"InviaRiga", [&] { return reg.InviaRiga(1.0f, importo, 1, "ACQUA", Currency{}, 0.0f); }},
        {"InviaChiusuraScontrino", [&] { return reg.InviaChiusuraScontrino(0); }},
        {"InviaAperturaScontrinoNF", [&] { return reg.InviaAperturaScontrinoNF(0); }},
        {"InviaChiusuraScontrinoNF", [&] { return reg.InviaChiusuraScontrinoNF(0); }},
        {"InviaAperturaCassetto", [&] { return reg.InviaAperturaCassetto(); }},
        {"InviaCodiceFiscale", [&] { return reg.InviaCodiceFiscale("RSSMRA80A01H501U"); }},
        {"InviaTesto", [&] { return reg.InviaTesto("TESTO"); }},
        {"InviaRapportoTotali", [&] { return reg.InviaRapportoTotali(); }},
        {"InviaChiusuraFiscale", [&] { return reg.InviaChiusuraFiscale(); }},
        {"VerificaRegistratoreConnesso", [&] { return reg.VerificaRegistratoreConnesso(); }},
        {"ClearDisplay", [&] { return reg.ClearDisplay(); }},
        {"ImpostaReparti", [&] { return reg.ImpostaReparti(righe); }},
        {"StampaDGFE", [&] { return reg.StampaDGFE(1, kData, kData, 1, 2); }},
        {"InviaBarcodeEx", [&] { return reg.InviaBarcodeEx("EAN13", 80, true, "8001234567890"); }},
        {"RistampaScontrino", [&] { return reg.RistampaScontrino(kData, 4); }},
        {"GetSerialNo", [&] { return reg.GetSerialNo() == "99MEY000001" ? 7 : -1; }},
        {"Query", [&] { return reg.Query("MAT") == "MAT: OK" ? 7 : -1; }},
        {"GetOrdineTotali", [&] { return reg.GetOrdineTotali() == std::vector<std::string>{"C", "A"} ? 7 : -1; }},
    };
    tc.ctx.fModoRT = true;  // no RT probe after the connection check
    for (const Forward& f : forwards) {
        SCOPED_TRACE(f.member);
        events.clear();
        EXPECT_EQ(f.call(), 7);
        // The comparison is with the whole list, so a forward that called anything besides its own
        // member would fail too.
        EXPECT_EQ(events, Calls{f.member});

        // Set only after the call that must succeed. The same call is then repeated, and number
        // and text must arrive unchanged, not as 300 or as another error.
        fakeDrivers().errors.emplace(f.member, RunError(57, "Device I/O error"));
        try {
            f.call();
            ADD_FAILURE() << "the driver's error did not reach the caller";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 57);
            EXPECT_EQ(e.description(), "Device I/O error");
        }
        fakeDrivers().errors.clear();
    }
}

// A command left unanswered on a serial line (its wait ran out, or the line went) has what
// the line still holds of it thrown away before the caller hears of it: the register,
// once back, never receives a line answered as failed. An answer of any kind leaves the line
// alone (an acknowledgement just written still goes out), and a network model has no port.
TEST_F(FacadeForward, AnUnansweredCommandLeavesNothingQueuedOnTheSerialLine) {
    // In these cases 60 and 2 stand for an unanswered command, and 0, 1 and 10 for an answered
    // one. Models 1 and 46 are on a serial line, 39 and 45 are not.
    struct Case {
        std::int32_t model;
        std::int32_t result;
        bool discarded;
    };
    const Case cases[] = {{1, 60, true}, {1, 2, true}, {1, 0, false}, {1, 1, false}, {1, 10, false},
                          {46, 60, true}, {39, 60, false}, {45, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + ": " + std::to_string(c.result));
        setModel(c.model);
        tc.ctx.fModoRT = true;
        Currency importo = Currency::fromRaw(10000);
        std::vector<std::function<std::int32_t()>> calls = {
            [&] { return reg.InviaRiga(1.0f, importo, 1, "ACQUA", Currency{}, 0.0f); },
            [&] { return reg.VerificaRegistratoreConnesso(); },
        };
        // A line only some classes carry out (models 1 and 39 have none of them).
        if (c.model == 46 || c.model == 45) calls.push_back([&] { return reg.ScontoPagare(importo); });
        for (const auto& call : calls) {
            // The result is set for all three members, whichever of them the current call uses.
            // For ScontoPagare it must come back as given, not as 300.
            for (const char* member : {"InviaRiga", "VerificaRegistratoreConnesso", "ScontoPagare"})
                fakeDrivers().results[member] = {c.result};
            events.clear();
            EXPECT_EQ(call(), c.result);
            ASSERT_FALSE(events.empty());
            // The last event counts, since the discard has to follow the driver's call. Model 1
            // with 60 gives InviaRiga and then DiscardOutput, model 39 with 60 gives InviaRiga
            // alone.
            EXPECT_EQ(events.back() == "DiscardOutput", c.discarded) << ::testing::PrintToString(events);
        }
    }
}

// The discard that finds bytes of the command still held on the line throws them away: the
// command never reached the register whole, and the line is marked so, whatever code the
// driver gave; a discard that found the line empty leaves the command as it went.
TEST_F(FacadeForward, AnUnansweredCommandWhoseBytesTheDiscardDroppedIsMarkedNotSent) {
    struct Case {
        std::int32_t result;
        // The number of bytes the port still holds when the discard comes.
        std::size_t held;
        bool notSent;
    };
    // With 60 and 12 bytes held, the discard drops them and the command is marked. With 60 and
    // none held there is nothing to drop, so no mark. With 0 the command was answered and no
    // discard takes place, so the 12 bytes do not count.
    const Case cases[] = {{60, 12, true}, {2, 1, true}, {60, 0, false}, {2, 0, false}, {0, 12, false}};
    setModel(1);
    tc.ctx.fModoRT = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + ", held " + std::to_string(c.held));
        comm1.held = c.held;
        fakeDrivers().results["InviaRiga"] = {c.result};
        // The first two cases leave the mark set, and the third expects it unset, so each case has
        // to start afresh.
        tc.ctx.delivery.reset();
        Currency importo = Currency::fromRaw(10000);
        EXPECT_EQ(reg.InviaRiga(1.0f, importo, 1, "ACQUA", Currency{}, 0.0f), c.result);
        EXPECT_EQ(tc.ctx.delivery.notSent(), c.notSent);
    }
}

// With no driver the members fall into two groups. Plain forwards raise MemberMissing, while the
// void, the return, the reference members and the line members answer 300 as they do for a class
// that lacks them.
TEST_F(FacadeForward, WithoutADriverForwardsFailAndGuardedMembersFallBack) {
    Currency importo{};
    std::int16_t totNum = 0;
    std::int32_t numero = 0;
    std::string code = "LOT";
    const std::function<void()> forwards[] = {
        [&] { reg.Display("A", "B", 1); },         [&] { reg.InviaConferma(); },
        [&] { reg.PaperEndResume(); },             [&] { reg.GetOrdineTotali(); },
        [&] { reg.InviaChiusuraFiscale(); },       [&] { reg.InviaTotale(importo, "", totNum); },
        [&] { reg.InviaRiga(1, importo, 1, "", importo, 0); },
        [&] { reg.VerificaRegistratoreConnesso(); },
        [&] { reg.GetSerialNo(); },                [&] { reg.Query("MAT"); },
        [&] { reg.InviaAperturaScontrino(numero, code); },
    };
    // The first round runs before any model is chosen. The end of the round sets model 1 and then
    // the unsupported 6, so the second round starts from a driver that existed and was dropped.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before the first model" : "after an unsupported model");
        for (const auto& f : forwards) {
            try {
                f();
                ADD_FAILURE() << "no failure without a driver";
            } catch (const RunError& e) {
                // Display gives this number too, not WrongArguments, as there is no object whose
                // arguments could be compared.
                EXPECT_EQ(e.number(), errnum::MemberMissing);
            }
        }
        // RT mode makes no difference without a driver, neither with a lottery code nor without
        // one.
        for (bool rt : {false, true}) {
            tc.ctx.fModoRT = rt;
            EXPECT_EQ(reg.AnnullaDocumento(kData, 1, 2, importo, "", code), 300);
            EXPECT_EQ(reg.InviaAperturaPraticaReso(kData, 1, 2, "", ""), 300);
            EXPECT_EQ(reg.AnnullaDocumentoSpeciale(kData, "X", ""), 300);
            EXPECT_EQ(reg.InviaAperturaPraticaResoSpeciale(kData, "X", ""), 300);
        }
        tc.ui.expect(kOmaggio).expect(kBuono);
        EXPECT_EQ(reg.InviaRigaOmaggio(), 300);
        EXPECT_EQ(reg.BuonoMonouso(importo), 300);
        EXPECT_TRUE(tc.ui.allAnswered());
        EXPECT_FALSE(reg.PropertyExists(reg.driver(), "IsRT"));

        setModel(1);
        setModel(6);
        ASSERT_EQ(reg.driver(), nullptr);
    }
}

TEST_F(FacadeForward, FiscalClosureRunsInsideTheWaitWindow) {
    // The window records into the same list as the fake drivers, so the order of showing, closing
    // and hiding can be read from one list.
    RecordingWaitWindow window(events);
    reg.setWaitWindow(&window);
    setModel(1);
    EXPECT_EQ(reg.InviaChiusuraFiscale(), 7);
    EXPECT_EQ(events, (Calls{"show", "InviaChiusuraFiscale", "hide"}));
    EXPECT_EQ(window.shown.label1, "CHIUSURA FISCALE IN CORSO");
    EXPECT_EQ(window.shown.label2, "Con i nuovi Registratori Telematici l'operazione potrebbe richiedere molti minuti");
    EXPECT_EQ(window.shown.label3, "Non effettuare operazioni sul registratore di cassa, non chiudere Quilmera2");

    events.clear();
    // The window must be hidden even when the closure fails, or it would stay on the screen after
    // the error has reached the caller.
    fakeDrivers().errors.emplace("InviaChiusuraFiscale", RunError(60, "TIMEOUT"));
    EXPECT_THROW(reg.InviaChiusuraFiscale(), RunError);
    EXPECT_EQ(events, (Calls{"show", "InviaChiusuraFiscale", "hide"}));

    // The facade keeps a pointer to a window that is local to this test, so it is taken back
    // before the window goes out of scope.
    reg.setWaitWindow(nullptr);  // back to the window that shows nothing
    // The error stays set until it is cleared and would make the closure below fail again.
    fakeDrivers().errors.clear();
    events.clear();
    EXPECT_EQ(reg.InviaChiusuraFiscale(), 7);
    EXPECT_EQ(events, Calls{"InviaChiusuraFiscale"});
}

TEST_F(FacadeForward, TheDriverIsLentTheWaitWindowOfTheMoment) {
    RecordingWaitWindow window(events);
    setModel(1);
    // Windows are compared by address: until one is set, the driver has the shared one from
    // noWaitWindow.
    EXPECT_EQ(&reg.driver()->waitWindow(), &noWaitWindow());
    reg.setWaitWindow(&window);
    // Changing the window reaches the driver already in use, without choosing the model again.
    EXPECT_EQ(&reg.driver()->waitWindow(), &window);
    setModel(2);
    ASSERT_NE(reg.driver(), nullptr);
    // A driver chosen later must get the window set earlier, or it would go on with the one that
    // shows nothing.
    EXPECT_EQ(&reg.driver()->waitWindow(), &window);
    reg.setWaitWindow(nullptr);
    EXPECT_EQ(&reg.driver()->waitWindow(), &noWaitWindow());
}

TEST_F(FacadeForward, GeneraErroreRunsTheHandlerBeforeReturning) {
    reg.GeneraErrore(1234, "Errore di prova");
    // The entry is already there when GeneraErrore returns, so the handler ran within the call.
    // ASSERT guards the access to the first element below.
    ASSERT_EQ(errori.size(), 1u);
    EXPECT_EQ(errori[0], (std::pair<std::int32_t, std::string>{1234, "Errore di prova"}));

    // A second facade on the same context and port, with no handler set: the call must simply
    // return.
    Quilmera noHandler(tc.ctx, comm1);
    EXPECT_NO_THROW(noHandler.GeneraErrore(1, "x"));
}

TEST_F(FacadeForward, PropertyExistsAnswersFromTheClassOfTheObject) {
    setModel(17);
    EXPECT_TRUE(reg.PropertyExists(reg.driver(), "MATRICOLA"));
    EXPECT_FALSE(reg.PropertyExists(reg.driver(), "IsRT"));
    EXPECT_FALSE(reg.PropertyExists(nullptr, "IsRT"));
    // The facade's current model is 17, which has no IsRT. The driver passed in is of model 46, so
    // a true answer can only come from the object given.
    FakeDriver other(tc.ctx, 46);
    EXPECT_TRUE(reg.PropertyExists(&other, "IsRT"));
    // The whole name has to match: one that merely begins with a known member is refused.
    EXPECT_FALSE(reg.PropertyExists(&other, "PaperEndResumeX"));
}

}  // namespace
}  // namespace q2::test
