/*
 * Answers message boxes and input boxes from two separate queues, each used in the order it was
 * filled, so the order between the two kinds is not checked. Each request is recorded first; a
 * front end, when set, then answers it and the queues stay untouched.
 */
#include "support/scripted_operator.h"

#include <gtest/gtest.h>

#include "platform/cp1252.h"

namespace q2::test {

ScriptedOperator& ScriptedOperator::expect(std::string text, int answer, std::string id) {
    expected_.push_back({std::move(text), answer, std::move(id)});
    return *this;
}

int ScriptedOperator::messageBox(const MessageBoxRequest& request) {
    shown.push_back(request);
    if (onBox) onBox(request);
    if (frontEnd) return frontEnd->messageBox(request);
    if (expected_.empty()) {
        ADD_FAILURE() << "unexpected box [" << request.id << "]: " << toUtf8(request.text);
        return IDABORT;
    }
    // The entry leaves the queue before the checks, and EXPECT_EQ does not return: a box with the
    // wrong text fails the test but still gets the scripted answer.
    Expected e = expected_.front();
    expected_.pop_front();
    if (!e.text.empty()) {
        EXPECT_EQ(toUtf8(e.text), toUtf8(request.text)) << "box [" << request.id << "]";
    }
    if (!e.id.empty()) {
        EXPECT_EQ(e.id, request.id);
    }
    return e.answer;
}

ScriptedOperator& ScriptedOperator::expectInput(std::string answer, bool ok) {
    inputs_.emplace_back(std::move(answer), ok);
    return *this;
}

bool ScriptedOperator::inputBox(const InputBoxRequest& request, std::string& answer) {
    asked.push_back(request);
    if (frontEnd) return frontEnd->inputBox(request, answer);
    if (inputs_.empty()) {
        ADD_FAILURE() << "unexpected input box [" << request.id << "]: " << toUtf8(request.prompt);
        answer.clear();
        return false;
    }
    auto [text, ok] = inputs_.front();
    inputs_.pop_front();
    answer = ok ? text : std::string();
    return ok;
}

}  // namespace q2::test
