// The transition table of the connection's life.
#include "ConnectionLife.h"

namespace quorlan::ui {

namespace {

using S = ConnectionState;
using E = ConnectionEvent;
using A = ConnectionAction;

ConnectionStep FromUnconnected(E event) {
    switch (event) {
        case E::ConnectPressed:
            return {S::Connected, A::StartConnection};
        case E::CloseRequested:
            return {S::Unconnected, A::CloseWindow};
        case E::WorkerEnded:
            return {S::Ending, A::None};
        case E::DisconnectPressed:  // nothing to stop
        case E::ConnectFailed:
        case E::WorkerJoined:
            break;
    }
    return {S::Unconnected, A::None};
}

ConnectionStep FromConnected(E event) {
    switch (event) {
        case E::DisconnectPressed:
            return {S::Connected, A::RequestStop};
        case E::CloseRequested:
            // The first close only ends the connection; the window stays open to show how.
            return {S::Connected, A::RequestStop};
        case E::ConnectFailed:
            return {S::Unconnected, A::None};
        case E::WorkerEnded:
            return {S::Ending, A::None};
        case E::WorkerJoined:
            // A worker that ended without ending the connection leaves nothing connected.
            return {S::Unconnected, A::None};
        case E::ConnectPressed:  // already connected
            break;
    }
    return {S::Connected, A::None};
}

// Ending, EndingThenClose and EndingThenConnect. A stop asked for now would go unread: the worker
// has already ended the connection. Requests therefore wait for the join, and a close outranks
// a connect.
ConnectionStep FromEnding(S state, E event) {
    switch (event) {
        case E::ConnectPressed:
            return {state == S::Ending ? S::EndingThenConnect : state, A::None};
        case E::CloseRequested:
            return {S::EndingThenClose, A::None};
        case E::WorkerJoined:
            if (state == S::EndingThenClose) {
                return {S::Unconnected, A::CloseWindow};
            }
            if (state == S::EndingThenConnect) {
                return {S::Connected, A::StartConnection};
            }
            return {S::Unconnected, A::None};
        case E::DisconnectPressed:
        case E::ConnectFailed:
        case E::WorkerEnded:
            break;
    }
    return {state, A::None};
}

}  // namespace

ConnectionStep NextConnectionStep(ConnectionState state, ConnectionEvent event) {
    switch (state) {
        case S::Unconnected:
            return FromUnconnected(event);
        case S::Connected:
            return FromConnected(event);
        case S::Ending:
        case S::EndingThenClose:
        case S::EndingThenConnect:
            return FromEnding(state, event);
    }
    return {state, A::None};
}

bool ConnectionLife::AwaitingJoin() const {
    return state_ == S::Ending || state_ == S::EndingThenClose || state_ == S::EndingThenConnect;
}

ConnectionAction ConnectionLife::Handle(ConnectionEvent event) {
    const ConnectionStep step = NextConnectionStep(state_, event);
    state_ = step.next;
    return step.action;
}

}  // namespace quorlan::ui
