#pragma once

// Making an accepted identity persistent, and the five ways of taking it away again. Each reset
// is one uninterrupted series of settings writes on the main thread; only its end state matters.
class IdentityReset {
public:
    enum class Kind {
        RemoteWipe,                     // the security mailbox locked this app
        IdentityChange,                 // the user starts a new identity from the personal centre
        LogOut,                         // the server refused a venue check-in with error 9024
        PayPasswordReverification,      // pay password forgotten or its tries spent
        AccountPasswordReverification,  // account password forgotten or its tries spent
    };

    // Stores the shared record's photo, name and ID number (an empty field removes its key).
    static void commitIdentity();
    static void run(Kind kind);
};
