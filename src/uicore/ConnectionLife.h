#pragma once
// The connection's life as the window sees it: one state, the events that move it and the action
// each event asks of the window. Free of Qt, so that every transition can be driven by a test.
//
// The window cannot wait for the link's worker: after the worker has ended the connection
// (OnWorkerEnded) it still closes the port and logs its last line, and only once it has ended
// can it be joined. A close or a connect that arrives in that moment must neither be lost nor
// taken for a stop the worker would never read; it waits in the state until the join.

namespace quorlan::ui {

enum class ConnectionState {
    Unconnected,        // no port, no worker (or a worker joined)
    Connected,          // the port is open and its worker runs (or is about to start)
    Ending,             // the worker has ended the connection and is closing the port
    EndingThenClose,    // ... and the window closes once the worker is joined
    EndingThenConnect,  // ... and a new connection starts once the worker is joined
};

enum class ConnectionEvent {
    ConnectPressed,     // the connect button, showing "connect"
    DisconnectPressed,  // the connect button, showing "disconnect"
    CloseRequested,     // the close box, File > Exit, or the start failing
    ConnectFailed,      // a connection that was started did not come up (port or worker)
    WorkerEnded,        // OnWorkerEnded: the worker has ended the connection
    WorkerJoined,       // the worker thread was found ended and has been joined
};

enum class ConnectionAction {
    None,
    StartConnection,  // open the port and start its worker
    RequestStop,      // ask the worker to end the connection
    CloseWindow,      // save and end the window
};

struct ConnectionStep {
    ConnectionState next;
    ConnectionAction action;
    bool operator==(const ConnectionStep&) const = default;
};

// The whole transition table: where `event` leads from `state`, and what it asks for.
ConnectionStep NextConnectionStep(ConnectionState state, ConnectionEvent event);

class ConnectionLife {
public:
    explicit ConnectionLife(ConnectionState start = ConnectionState::Unconnected) : state_(start) {}

    ConnectionState State() const { return state_; }
    // One of the ending states: the worker is to be joined as soon as it has ended.
    bool AwaitingJoin() const;
    // Moves to the next state and returns the action the window is to take.
    ConnectionAction Handle(ConnectionEvent event);

private:
    ConnectionState state_;
};

}  // namespace quorlan::ui
