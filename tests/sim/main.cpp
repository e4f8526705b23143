// quilmera2-sim: runs one register simulator by hand, on a pseudo-terminal or a loopback
// port, prints where it listens and how to point the server at it, then every command it
// receives, until Ctrl+C.
//
//     quilmera2-sim NAME [--OPTION VALUE]...
#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/simulator.h"
#include "support/answer_fault.h"

namespace q2::sim {

namespace {

// Every simulator quilmera2-sim knows, one row each.
const Simulator kSimulators[] = {
    {"epson-serial", "Epson serial fiscal printer (models 25 and 46) on a pseudo-terminal",
     "--model 25|46 (46), --fault kind[:match[:nth]] (also paper-out, refuse), --line echo, --late MS[:COMMAND], --late-ack MS[:COMMAND], --away MS:COMMAND[:N], "
     "--nak N (each command refused with a NAK on its first N sends)",
     startEpsonSerial},
    {"ditron-serial", "Ditron register (models 1, 10, 17 and 29) on a pseudo-terminal",
     "--model 1|10|17|29 (10), --fault kind[:match[:nth]] (also refuse; match: a frame's kind as shown), --line echo, "
     "--late MS[:COMMAND], --away MS:COMMAND[:N], --nak N (model 17: each frame refused with a NAK on its first N sends)",
     startDitronSerial},
    {"epson-web", "Epson printer's web service (model 30) on 127.0.0.1",
     "--port N (a free one), --fault kind[:match[:nth]] (also refuse), --late MS[:COMMAND], --away MS:COMMAND[:N]", startEpsonWeb},
    {"olivetti-rt", "Olivetti ELA GES/RT register: models 16, 35, 43 on a pseudo-terminal, 36 and 44 on 127.0.0.1",
     "--model 16|35|36|43|44 (35), --port N (TCP models; a free one), --fault kind[:match[:nth]] (also paper-out, "
     "refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], --ask-time MS (with --late: an XOFF every MS while an answer is held; "
     "with --away: an XOFF every MS while away, in place of silence)",
     startOlivettiRt},
    {"olivetti-ela16", "Olivetti ELA 1.6 register (model 9) on a pseudo-terminal",
     "--fault kind[:match[:nth]] (also paper-out, refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], --ask-time MS (as olivetti-rt)",
     startOlivettiEla16},
    {"olivetti-ela20", "Olivetti ELA 2.0 register (model 15) on a pseudo-terminal",
     "--fault kind[:match[:nth]] (also refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], --ask-time MS (as olivetti-rt)",
     startOlivettiEla20},
    {"custom", "Custom printer: models 20 and 40 on a pseudo-terminal, model 27 on 127.0.0.1 (a free port)",
     "--model 20|27|40 (40), --fault kind[:match[:nth]] (also paper-out, refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], "
     "--nak N (each command refused with a NAK on its first N sends), --unreadable N (each reply sent unreadable "
     "N times, then whole when asked once more)",
     startCustom},
    {"framed", "Framed-protocol register of another maker (models 5, 7, 12, 13, 14, 23) on a pseudo-terminal",
     "--model 5|7|12|13|14|23 (7), --fault kind[:match[:nth]] (also paper-out on 5, refuse on 5, 12, 13, 23), "
     "--line echo (5, 12, 23), --late MS[:COMMAND], --away MS:COMMAND[:N], --nak N (model 12: each command refused with a NAK on its "
     "first N sends), --enq KIND:COMMAND (7, 14: noise-00, noise-ff or noise-01, that byte ahead of the message after the "
     "answer to the frame whose text is COMMAND; old-N, a copy of the message sent N messages before there; restart, the "
     "register switched off and on as that frame comes; spoil, that frame spoiled); on 7 and 14 SIGUSR1 switches the "
     "register off and on",
     startFramed},
    {"micrelec-serial", "Micrelec serial register (models 26 and 50) on a pseudo-terminal",
     "--model 26|50 (26) --fault KIND[:COMMAND[:N]] (none; also paper-out, refuse) "
     "--late MS[:COMMAND] (every answer MS late, from the first COMMAND on; none) --away MS:COMMAND[:N] (none) "
     "--late-ack MS[:COMMAND] (from the first COMMAND on, the ACK to each ENQ MS after it and each reply MS after "
     "its frame; none) "
     "--busy MS[:COMMAND] (from the first COMMAND on, each command answered busy each time it comes until MS after "
     "its first busy answer, a busy answer held by --late or --late-ack but never past those MS, then answered with "
     "its status busy; none) "
     "--refuse TIMES[:COMMAND] (from the first COMMAND on, each command refused, the error 01, the first TIMES times "
     "it comes, then answered as the other options say; with --busy, before each busy spell, from the command "
     "--busy starts at, each refusal's status busy; none) "
     "--not-ready TIMES (the ready test's \"a/\", not the serial number's after \",/\", answered not ready, paper "
     "out, TIMES times in a row, at once after its ACK, before the next \"a/\" goes as the other options say; none) "
     "--closure-number none (every reply to the closure's number holds none, so the close asks again) "
     "--refuse-at TIMES:COMMAND[:N] (the register answers as usual until the Nth (1) command that begins with "
     "COMMAND, refuses that one TIMES times in a row, each refusal's status busy, and only then starts what "
     "--late-ack, --busy, --refuse and --not-ready say, the refusals already as late as --late-ack; not with --late; "
     "none) "
     "--refuse-at-busy MS (with --refuse-at: that command answered busy, 1A, each time it comes until MS after its "
     "first busy answer, a busy answer held by --late-ack but never past those MS, before its refusals, and the ACK "
     "to each ENQ from the command before it (the N-1th that begins with COMMAND; from the start when N is 1) on "
     "until it comes as late as --late-ack; none)",
     startMicrelecSerial},
    {"micrelec-tcp", "Micrelec network register (models 45, 47 and 49) on 127.0.0.1",
     "--model 45|47|49 (45) --port N (a free one) --fault KIND[:COMMAND[:N]] (none; also paper-out, refuse) "
     "--late MS[:COMMAND] (every answer MS late, from the first COMMAND on; none) --away MS:COMMAND[:N] (none) "
     "--refuse TIMES[:COMMAND] (from the first COMMAND on, each command refused, the error 01, the first TIMES times "
     "it comes, then answered as the other options say; none) "
     "--closure-number none (every reply to the closure's number holds none, so the close asks again) "
     "--status busy[:COMMAND] (from the first COMMAND on, every reply's device status busy, 01, a refusal's too, "
     "the command taken all the same; none)",
     startMicrelecTcp},
    {"ditron-file", "Ditron maker's service taking command files (model 31)",
     "--dir PROGRAM_FOLDER, --fault refuse[:match[:nth]], --late MS (each command file taken MS after it appeared), "
     "--answer-late MS (each answer file a command file asks for written MS after it was taken)",
     startDitronFile},
    {"ditron-rest", "Ditron register's web service (model 32) on 127.0.0.1",
     "--fault kind[:match[:nth]] (also refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], --busy MS (each "
     "session's opening answered busy, at once, each time it comes until MS after the session's first asking, then "
     "opened, as late as --late says), --answer-late MS (each answer file a batch names written MS after the first "
     "GET of it: each GET before then answered 404 at once, the first one after it given the file, as late as "
     "--late says)",
     startDitronRest},
    {"ditron-stream", "Ditron register's TCP stream (model 39) on 127.0.0.1",
     "--fault kind[:match[:nth]] (also refuse), --late MS[:COMMAND], --away MS:COMMAND[:N]", startDitronStream},
    {"sweda", "Sweda keyboard-emulation register (models 2, 11, 21 and 24) on a pseudo-terminal",
     "--model 2|11|21|24 (2), --fault kind[:match[:nth]] (also echo, paper-out, refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], "
     "--subtotal-first COMMAND (the first message beginning with COMMAND answered with the error asking for a subtotal "
     "first, 3, and the subtotal after it refused, 1, each as late as --late says)",
     startSweda},
    {"sfera", "SFERA key-code register (model 8) on a pseudo-terminal",
     "--fault kind[:match[:nth]] (also echo, refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], "
     "--nak N (each frame refused with a NAK on its first N sends)",
     startSfera},
    {"sarema", "Sarema-type keystroke register (models 3, 19 and 33) on a pseudo-terminal", "--model 3|19|33 (33), --late MS (busy after each byte, ready MS later)",
     startSarema},
    {"rch-printf", "RCH PRINTF register (model 34, or the Onda model 22) on a pseudo-terminal", "--model 34|22 (34), --fault kind[:match[:nth]] (also paper-out, refuse), --late MS[:COMMAND], --away MS:COMMAND[:N]",
     startRchPrintf},
    {"rch-printf-lan", "RCH PRINTF register on the network (model 41) on 127.0.0.1", "--port N (a free one), --fault kind[:match[:nth]] (also paper-out, refuse), --late MS[:COMMAND], --away MS:COMMAND[:N]",
     startRchPrintfLan},
    {"rch-keycode", "RCH key-code register (models 4 and 18) on a pseudo-terminal", "--model 4|18 (4), --fault kind[:match[:nth]] (also refuse), --late MS[:COMMAND], --away MS:COMMAND[:N], --busy N (each command's "
     "status busy N times before it is taken), --nak N (each select, not the connection check's, and each poll "
     "refused with a NAK N times, each time it comes, before it is taken)",
     startRchKeycode},
};

// Why a fault that never struck spoiled nothing, from its option "kind[:match[:nth]]".
std::string neverStruck(const std::string& option) {
    // The first colon ends the kind and the last one left ends the match. "late:KRST:2" leaves
    // "KRST:2", then match "KRST" and nth "2", and the text begins with "fewer than 2 commands". A
    // bare "late" has no colon, so the match is empty and nth stays "1", which gives "no command
    // it could strike came".
    const std::size_t colon = option.find(':');
    std::string match = colon == std::string::npos ? std::string() : option.substr(colon + 1);
    std::string nth = "1";
    // Searched from the end, so a match that holds a colon itself keeps it when a count follows:
    // "late:a:b:2" gives match "a:b" and nth "2".
    if (const std::size_t second = match.rfind(':'); second != std::string::npos) {
        nth = match.substr(second + 1);
        match.resize(second);
    }
    // nth is compared and printed as text, never converted to a number here.
    const std::string commands = nth == "1" ? "no command" : "fewer than " + nth + " commands";
    if (match.empty()) return commands + " it could strike came";
    return commands + " it could strike held \"" + match + "\" (letter case as it stands)";
}

// Hands back the status it was given, so that run can print the help and return in one statement:
// 0 on standard output when help was asked for, 2 on standard error when the command line was
// wrong.
int usage(std::ostream& out, int status) {
    out << "usage: quilmera2-sim NAME [--OPTION VALUE]...\n"
           "Runs a register simulator until Ctrl+C: prints where it listens and how to point the\n"
           "server at it, then each command it receives.\n\n"
           "--fault kind[:match[:nth]]: the answer to the nth command (1) whose text holds match\n"
           "(any) is spoiled: missing, late, noise, foreign, cut, closed, flood, noise-beside;\n"
           "or comes back on a line that echoes: echo, garbled-echo (its echo with one byte\n"
           "changed), stale (the answer before ahead of its echo), where the simulator echoes;\n"
           "or is the register's own: paper-out, refuse, where its protocol has them.\n"
           "--late MS[:COMMAND]: every answer MS after its command, from the first command that\n"
           "begins with COMMAND (any) on, where the simulator takes it; --late-ack MS[:COMMAND]:\n"
           "the same, the answer's acknowledgement MS after its command and the rest MS after that.\n"
           "--away MS:COMMAND[:N]: from the Nth command (1) whose text holds COMMAND on, the\n"
           "register answers nothing at all, whatever the command, for MS; then it answers again\n"
           "(late where --late says so).\n\nSimulators:\n";
    // The list comes straight from the table, so a new row there shows up in the help without a
    // change here.
    for (const Simulator& s : kSimulators) out << "  " << s.name << "\n      " << s.description << "\n      options: "
                                               << s.options << "\n";
    return status;
}

}  // namespace

// An option that is absent gives deflt, while one that is present but malformed throws, so a
// typing error never turns into the default. Ranges are left to the caller.
int numberOption(const Options& options, const std::string& name, int deflt) {
    const auto it = options.find(name);
    if (it == options.end()) return deflt;
    int value = 0;
    const std::string& text = it->second;
    // from_chars takes a leading minus but no plus sign and no leading space. An empty text or a
    // number too big for an int sets error; "12a" parses as 12 but stops at the "a", which the
    // comparison of end with the text's end catches.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("--" + name + ": not a whole number: " + text);
    return value;
}

// Without the option the count is 0. A negative count gets through numberOption, so it is refused
// here together with anything above 100.
int timesOption(const Options& options, const std::string& name) {
    const int times = numberOption(options, name, 0);
    if (times < 0 || times > 100) throw std::invalid_argument("--" + name + ": 0 to 100");
    return times;
}

// Throws on the first name that is not in known. The start functions call it with their own list,
// and run turns the exception into a message and exit status 2.
void onlyOptions(const Options& options, std::initializer_list<const char*> known) {
    for (const auto& [name, value] : options) {
        bool found = false;
        // name is a std::string, so == compares the characters and not the pointers.
        for (const char* k : known) found = found || name == k;
        if (!found) throw std::invalid_argument("unknown option --" + name);
    }
}

// Passes the line, delay, away and fault options on to the simulator's AnswerFault. Constructors
// call it before they start their thread. It does not object to an option its simulator lacks:
// that is the work of onlyOptions, which has to run first. With ownOnly, a fault kind other than
// paper-out and refuse is turned down.
void armFault(test::AnswerFault& faults, const Options& options, bool ownOnly) {
    // These options work without --fault, so they are handled before the return taken when that
    // one is absent.
    if (const auto line = options.find("line"); line != options.end()) {
        if (line->second != "echo") throw std::invalid_argument("--line: echo");
        faults.echoingLine();
    }
    if (const auto late = options.find("late"); late != options.end()) faults.answerLateFromOption(late->second);
    // Goes through the same call as --late; the true tells it that the acknowledgement is delayed
    // too.
    if (const auto late = options.find("late-ack"); late != options.end())
        faults.answerLateFromOption(late->second, true);
    if (const auto away = options.find("away"); away != options.end()) faults.awayFromOption(away->second);
    const auto it = options.find("fault");
    if (it == options.end()) return;
    // Without a colon find gives npos and substr takes the whole text, so both "refuse" and
    // "refuse:ABC:2" give the kind "refuse".
    const std::string kind = it->second.substr(0, it->second.find(':'));
    if (ownOnly && kind != "paper-out" && kind != "refuse")
        throw std::invalid_argument("--fault: this simulator gives only the register's own answers, not " + kind);
    // The whole option goes on, match and count included; the kind was cut out above just for the
    // ownOnly check.
    faults.armFromOption(it->second);
}

// The value returned is the exit status: 0 after a stop signal or a request for help, 2 for a
// wrong command line or an option the simulator refuses, 1 when the start or the wait for signals
// fails in another way.
int run(int argc, char** argv) {
    if (argc < 2) return usage(std::cerr, 2);
    // Read only after the argc check above. A string_view makes the comparisons below go by the
    // text, where two char pointers would be compared by address.
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h") return usage(std::cout, 0);
    const Simulator* chosen = nullptr;
    for (const Simulator& s : kSimulators)
        if (name == s.name) chosen = &s;
    if (!chosen) {
        std::cerr << "quilmera2-sim: no simulator named " << name << "\n";
        return usage(std::cerr, 2);
    }
    Options options;
    // Options come in pairs, hence the step of 2. With "epson-serial --model 25" argc is 4, and i
    // = 2 finds its value at 3; without the "25" argc is 3, i + 1 reaches it and the option is
    // refused. The size test refuses a bare "--", whose name would be empty.
    for (int i = 2; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option.size() < 3 || option.substr(0, 2) != "--" || i + 1 >= argc) {
            std::cerr << "quilmera2-sim: expected --OPTION VALUE, got " << option << "\n";
            return usage(std::cerr, 2);
        }
        // The value is taken as it stands, even if it begins with "--". An option given twice
        // keeps its last value. Whether the name is known is checked later, by the simulator's
        // start function.
        options[std::string(option.substr(2))] = argv[i + 1];
    }

    // Ctrl+C and a stop request are waited for below; the simulator's threads never see them.
    // A shell that starts it in the background lets it inherit SIGINT ignored: undo that.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // The same set serves twice: it is blocked here and waited for by sigtimedwait in the loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGUSR1 switches the register off and on, where the simulator can.
    sigaddset(&stopSignals, SIGUSR1);
    // Has to come before the simulator starts, because a new thread inherits the mask of the one
    // that creates it. Left unblocked, a signal would take its default action and end the process,
    // SIGUSR1 included, instead of staying pending for sigtimedwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared outside the try so that it lives through the whole loop. It is destroyed when run
    // returns, and with it goes the simulator, so the pointers taken from faults() below stay good
    // until then.
    std::unique_ptr<Running> simulator;
    try {
        // The start function checks the options and builds the simulator, so both kinds of failure
        // come out here. invalid_argument is itself a std::exception and must be caught first, or
        // a wrong option would exit with 1 instead of 2.
        simulator = chosen->start(options);
    } catch (const std::invalid_argument& e) {
        std::cerr << "quilmera2-sim " << name << ": " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "quilmera2-sim " << name << ": " << e.what() << "\n";
        return 1;
    }
    for (const std::string& line : simulator->whereAndHow()) std::cout << line << "\n";
    // endl flushes, so a script reading through a pipe gets the address before the first command
    // arrives.
    std::cout << "Ctrl+C stops it." << std::endl;

    // A fault whose COMMAND no command holds would spoil nothing without a word: say when it
    // strikes, and at the stop that it never did.
    const auto fault = options.find("fault");
    // Null without --fault, and also when the simulator has no AnswerFault to show; either way the
    // reports on the fault are skipped, the one at the stop included.
    const test::AnswerFault* armed = fault == options.end() ? nullptr : simulator->faults();
    bool struck = false;
    // How often the register asked for time (XOFF, a busy answer) is shown as it grows.
    const test::AnswerFault* asking = simulator->faults();
    // Holds the count last printed, so that a line appears when it changes and not at every tick.
    int asked = 0;
    // When the register goes away (--away), shown once, after the command that sent it.
    const auto away = options.find("away");
    bool gone = false;

    // Wakes for a stop signal, and every tenth of a second to show what came in.
    const timespec tick{0, 100'000'000};
    // Each pass waits, reads whether the fault struck, prints the new commands, then the notes and
    // events, and only after that acts on the signal. Keep the reading of the fault ahead of
    // received: a strike seen after the commands were collected could belong to one not yet
    // printed, and the line would wrongly point above.
    for (;;) {
        // Returns the number of the signal, or -1 when the tick runs out. Inside the loop this
        // variable hides the function signal used above.
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        // Asked before the commands are shown, so that the one it struck is among them.
        const bool strikes = armed && !struck && armed->fired();
        // received hands over what came since the last call, so this must remain the one place
        // that asks for it, or commands would be missing from the output.
        for (const std::string& line : simulator->received()) std::cout << "<- " << line << "\n";
        if (strikes) {
            std::cout << "-- --fault " << fault->second << " struck the answer to a command above\n";
            // Once set, fired is no longer asked, so the strike is reported a single time and the
            // message at the stop is left out.
            struck = true;
        }
        for (const std::string& line : simulator->notes()) std::cout << line << "\n";
        // gone makes this a single report, even though wentAway is asked at each tick until it is
        // true.
        if (away != options.end() && asking && !gone && asking->wentAway()) {
            std::cout << "-- --away " << away->second << ": away from a command above\n";
            gone = true;
        }
        // Several requests between two ticks make one line: if the count goes from 1 to 4, it
        // prints "asked for time 4 times" once.
        if (asking && asking->timesAskedForTime() != asked) {
            asked = asking->timesAskedForTime();
            std::cout << "-- asked for time " << asked << (asked == 1 ? " time\n" : " times\n");
        }
        // Flushed at each pass, since output to a pipe or a file is otherwise held back until its
        // buffer fills.
        std::cout.flush();
        // Left only after the pass has printed, so that commands which came in just before the
        // stop are still shown.
        if (signal == SIGINT || signal == SIGTERM) break;
        // The loop goes on after a restart. A simulator that cannot be switched off and on returns
        // false and simply keeps running.
        if (signal == SIGUSR1)
            std::cout << (simulator->restart() ? "-- switched off and on\n"
                                               : "-- this register cannot be switched off and on\n")
                      << std::flush;
        if (signal < 0 && errno != EAGAIN && errno != EINTR) {
            std::perror("quilmera2-sim: sigtimedwait");
            return 1;
        }
    }
    // The case of a match that was mistyped or a count never reached: the run looked normal, so
    // the reason is spelled out. The exit status stays 0 all the same.
    if (armed && !struck)
        std::cout << "-- --fault " << fault->second << " struck nothing: " << neverStruck(fault->second) << "\n";
    // Printed before the simulator is destroyed, which happens as run returns.
    std::cout << "stopped" << std::endl;
    return 0;
}

}  // namespace q2::sim

// Kept outside the namespace, as the language requires of main; run does the work and its result
// becomes the exit status.
int main(int argc, char** argv) { return q2::sim::run(argc, argv); }
