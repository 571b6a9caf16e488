/*
 * Checks the grab state machine two ways. The static transition function is fed single
 * phase-and-event pairs from a table, and its next phase and action are compared. A live GrabState
 * is then driven through a run of events, with its returned action and stop flag checked after
 * each one. The table covers presses that arrive while a run unwinds and failures with a start or
 * close pending.
 */
#include "ui/GrabState.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using Phase = GrabPhase;
using Event = GrabEvent;
using Action = GrabAction;

// The transitions the window tests cannot reach by pressing buttons, or see
// only by their absence: presses that pile up while a run unwinds, and a run
// that fails with a start or a close waiting.
TEST(GrabState, PendingRequestsAreKeptWithdrawnOrDroppedAsTheUserLastAsked) {
    // One row of the table: the phase before, the event fed in, and the next phase and action
    // expected.
    struct Case {
        Phase From;
        Event On;
        Phase To;
        Action Does;
    };
    const Case cases[] = {
        {Phase::Running, Event::StartPressed, Phase::Running, Action::None},
        {Phase::Restarting, Event::StartPressed, Phase::Restarting, Action::None},
        {Phase::Closing, Event::StartPressed, Phase::Closing, Action::None},
        {Phase::Restarting, Event::CancelPressed, Phase::Stopping, Action::ShowIdle},
        {Phase::Closing, Event::CancelPressed, Phase::Closing, Action::ShowIdle},
        {Phase::Restarting, Event::CloseAsked, Phase::Closing, Action::WaitForRun},
        {Phase::Closing, Event::CloseAsked, Phase::Closing, Action::WaitForRun},
        {Phase::Stopping, Event::RunFinished, Phase::Idle, Action::ShowOutcome},
        {Phase::Idle, Event::RunFinished, Phase::Idle, Action::None},
        {Phase::Restarting, Event::RunFailed, Phase::Idle, Action::None},
        {Phase::Closing, Event::RunFailed, Phase::Idle, Action::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << static_cast<int>(c.From) << ", event "
                                        << static_cast<int>(c.On));
        // transition is static, so each row starts from its own phase and nothing carries between
        // rows; the trace prints phase and event as integers on failure.
        GrabTransition next = GrabState::transition(c.From, c.On);
        EXPECT_EQ(next.Next, c.To);
        EXPECT_EQ(next.Action, c.Does);
    }
}

TEST(GrabState, TheRunIsToStopFromTheCancelOrCloseUntilItHasLetGo) {
    // Each step expects both the action handed back and whether the state asks the run to stop
    // afterwards.
    struct Step {
        Event On;
        Action Does;
        bool StopAsked;
    };
    const Step steps[] = {
        {Event::StartPressed, Action::BeginRun, false},
        {Event::CancelPressed, Action::ShowIdle, true},
        {Event::StartPressed, Action::None, true},
        {Event::RunFinished, Action::ShowOutcomeThenStart, false},
        {Event::StartPressed, Action::BeginRun, false},
        {Event::CloseAsked, Action::WaitForRun, true},
        {Event::RunFinished, Action::ShowOutcomeThenClose, false},
        {Event::CloseAsked, Action::CloseNow, false},
    };
    // One state object carries across all steps, so each expectation depends on those before it:
    // the StartPressed swallowed during the cancel surfaces later as ShowOutcomeThenStart when the
    // run finishes.
    GrabState state;
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.On));
        EXPECT_EQ(state.handle(step.On), step.Does);
        EXPECT_EQ(state.stopAsked(), step.StopAsked);
    }
    // After the close has gone through, the state rests at Idle again.
    EXPECT_EQ(state.phase(), Phase::Idle);
}

} // namespace
} // namespace kestrel
