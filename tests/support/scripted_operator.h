// An operator that answers the boxes a test expects, in order, and fails the test at once
// on any other box.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/operator_ui.h"

namespace q2::test {

class ScriptedOperator : public OperatorUi {
public:
    struct Expected {
        std::string text;  // the exact box text (CP1252); empty matches any text
        int answer;
        std::string id;    // when not empty, the call site's id must match
    };

    // Queues an expected box and its answer.
    ScriptedOperator& expect(std::string text, int answer = IDOK, std::string id = {});
    int messageBox(const MessageBoxRequest& request) override;
    // Queues the answer of the next input box (`ok` false: cancelled).
    ScriptedOperator& expectInput(std::string answer, bool ok = true);
    bool inputBox(const InputBoxRequest& request, std::string& answer) override;
    std::vector<InputBoxRequest> asked;  // every input box, in order
    void beep() override { ++beeps; }
    // Whether the questions have a person to answer them (false: a front end that answers alone).
    bool present = true;
    bool operatorPresent() const override { return frontEnd ? frontEnd->operatorPresent() : present; }
    // A front end that answers in place of the script (see support/nobody_at_server.h): every
    // box and question, still recorded here, goes to it, and it says whether anybody is there.
    std::shared_ptr<OperatorUi> frontEnd;

    std::vector<MessageBoxRequest> shown;  // every box, in order
    // Runs while a box is open, before it is answered: what the operator does meanwhile.
    std::function<void(const MessageBoxRequest&)> onBox;
    int beeps = 0;
    bool allAnswered() const { return expected_.empty(); }

private:
    std::deque<Expected> expected_;
    std::deque<std::pair<std::string, bool>> inputs_;
};

}  // namespace q2::test
