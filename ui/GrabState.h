#pragma once

namespace kestrel {

// Where the window's grab run stands. A run walks the catalogue while the
// window handles its messages between pages, so presses and a close arrive
// while it runs; what they asked is kept here until the run has let go.
enum class GrabPhase {
    Idle,       // no run walks the catalogue
    Running,    // a run walks it and nothing has been asked of it
    Stopping,   // cancelled: the run stops at its next point
    Restarting, // cancelled, and a new run starts once this one has let go
    Closing,    // the window closes once the run has let go
};

// What happens to the window's run.
enum class GrabEvent {
    StartPressed,
    CancelPressed,
    CloseAsked,
    RunFinished, // the run has let go of the catalogue, done or stopped
    RunFailed,   // an error ended the run; its box is shown after this
};

// What a transition asks the window to do.
enum class GrabAction {
    None,
    BeginRun,             // show the running controls and walk the catalogue
    ShowIdle,             // put the controls back to idle
    CloseNow,             // let the window close and free the catalogue
    WaitForRun,           // keep the window open: the run is still walking
    ShowOutcome,          // show the run's results with the idle controls
    ShowOutcomeThenStart, // the same, then start the run asked for while it unwound
    ShowOutcomeThenClose, // the same, then close the window
};

struct GrabTransition {
    GrabPhase Next;
    GrabAction Action;
};

// The window's run as one value, moved only by events. Each switch names every
// phase or event, so that a new one cannot be left out; the return after it is
// for the compiler alone.
class GrabState {
public:
    // Takes the event's transition; what the window is to do now.
    GrabAction handle(GrabEvent event) {
        GrabTransition next = transition(m_phase, event);
        m_phase = next.Next;
        return next.Action;
    }

    GrabPhase phase() const { return m_phase; }

    // Whether the run is to stop at its next point.
    bool stopAsked() const {
        switch (m_phase) {
        case GrabPhase::Idle:
        case GrabPhase::Running:
            return false;
        case GrabPhase::Stopping:
        case GrabPhase::Restarting:
        case GrabPhase::Closing:
            return true;
        }
        return false;
    }

    // Where the event takes the phase and what the window is to do about it.
    static constexpr GrabTransition transition(GrabPhase phase, GrabEvent event) {
        switch (event) {
        case GrabEvent::StartPressed:
            return onStart(phase);
        case GrabEvent::CancelPressed:
            return onCancel(phase);
        case GrabEvent::CloseAsked:
            return onClose(phase);
        case GrabEvent::RunFinished:
            return onFinished(phase);
        case GrabEvent::RunFailed:
            return onFailed(phase);
        }
        return {phase, GrabAction::None};
    }

private:
    // Two runs never walk the catalogue at once: a start while one unwinds
    // waits for it, and the start button, disabled while a run is shown, is
    // not heard.
    static constexpr GrabTransition onStart(GrabPhase phase) {
        switch (phase) {
        case GrabPhase::Idle:
            return {GrabPhase::Running, GrabAction::BeginRun};
        case GrabPhase::Running:
        case GrabPhase::Closing:
            return {phase, GrabAction::None};
        case GrabPhase::Stopping:
        case GrabPhase::Restarting:
            return {GrabPhase::Restarting, GrabAction::None};
        }
        return {phase, GrabAction::None};
    }

    // The controls go back to idle at once; a run still going stops at its
    // next point, and a start asked while it unwound is withdrawn. A failed
    // run left the controls running for the user to cancel, so Idle too.
    static constexpr GrabTransition onCancel(GrabPhase phase) {
        switch (phase) {
        case GrabPhase::Idle:
        case GrabPhase::Closing:
            return {phase, GrabAction::ShowIdle};
        case GrabPhase::Running:
        case GrabPhase::Stopping:
        case GrabPhase::Restarting:
            return {GrabPhase::Stopping, GrabAction::ShowIdle};
        }
        return {phase, GrabAction::None};
    }

    // The catalogue must outlive the run that walks it.
    static constexpr GrabTransition onClose(GrabPhase phase) {
        switch (phase) {
        case GrabPhase::Idle:
            return {GrabPhase::Idle, GrabAction::CloseNow};
        case GrabPhase::Running:
        case GrabPhase::Stopping:
        case GrabPhase::Restarting:
        case GrabPhase::Closing:
            return {GrabPhase::Closing, GrabAction::WaitForRun};
        }
        return {phase, GrabAction::None};
    }

    // Whatever the run was asked while it ran comes due once it has let go.
    static constexpr GrabTransition onFinished(GrabPhase phase) {
        switch (phase) {
        case GrabPhase::Idle: // no run to finish
            return {GrabPhase::Idle, GrabAction::None};
        case GrabPhase::Running:
        case GrabPhase::Stopping:
            return {GrabPhase::Idle, GrabAction::ShowOutcome};
        case GrabPhase::Restarting:
            return {GrabPhase::Idle, GrabAction::ShowOutcomeThenStart};
        case GrabPhase::Closing:
            return {GrabPhase::Idle, GrabAction::ShowOutcomeThenClose};
        }
        return {phase, GrabAction::None};
    }

    // The error's box is all that follows: the controls stay running until the
    // user cancels, and a start or a close asked meanwhile is the user's to
    // ask again once they have read it.
    static constexpr GrabTransition onFailed(GrabPhase phase) {
        switch (phase) {
        case GrabPhase::Idle:
        case GrabPhase::Running:
        case GrabPhase::Stopping:
        case GrabPhase::Restarting:
        case GrabPhase::Closing:
            return {GrabPhase::Idle, GrabAction::None};
        }
        return {phase, GrabAction::None};
    }

    GrabPhase m_phase = GrabPhase::Idle;
};

} // namespace kestrel
