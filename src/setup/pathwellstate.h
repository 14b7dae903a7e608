#ifndef PATHWELLSTATE_H
#define PATHWELLSTATE_H

// The wizard's state, stored as int in the main window.
enum PathwellState {
    NoRequest = 0,
    Welcome = 1,
    Downloading = 2,
    Eula = 3,
    SetDest = 4,
    Installing = 5,
    Finish = 6,
    Error = 7
};

#endif // PATHWELLSTATE_H
