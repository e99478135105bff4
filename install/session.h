#pragma once
// One run of setup: where its files are, the user it talks to, and what the start-up
// found. main makes one and hands it to the main sequence, the commands (through
// `cli::Invocation`) and the menu actions; tests make their own. Nothing else of a run
// lives in a process-wide variable.
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "config/catalog.h"
#include "config/cli.h"
#include "config/clock.h"
#include "config/places.h"
#include "config/user_port.h"
#include "disk/disks.h"
#include "docs/manual.h"
#include "install/track_backup.h"

namespace install {

class Session {
public:
    // The port speaks from the session's catalogues while the session lives.
    Session(config::Places places, UserPort& user, disk::DiskTable& disks);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    config::Places places;

    // The disks of the run (main's table); a task receives its disk from it as a handle.
    disk::DiskTable& disks;

    // The time of day of the run: what it writes is dated by it (tests set their own).
    config::Clock clock;

    // The table of saved tracks ("tracks.rrl"), read at the start and again under each run
    // lock; it and its copies lie in the places' directory of changing files and are dated
    // by the run's clock.
    TrackTable tracks{places, &clock};

    // The user of the run: the terminal for a command, the dialogs while the text
    // interface runs (`PortInUse`).
    UserPort& user() const { return *user_; }

    // How the user named the disks (80h first), for the messages that concern one.
    std::vector<std::string> diskNames;

    // The settings and the catalogues; the port speaks from them while the session lives.
    config::Catalogues catalogues;

    // The manual, read from "manual.arh" when first shown.
    docs::Manual manual{catalogues};
    // Its full path.
    std::string manual_file() const { return places.read("manual.arh"); }

    // What the start-up found and what the user interface tells it.
    int32_t timesOpened = 0;        // "TimesOpened" as read; the interface counts its runs
    int bootDisketteState = 0;      // 0, 1 or 2 (2 offers "MM.runs")
    bool restartRequested = false;  // the interface is built anew (a change of language)
    int32_t exitStatus = 0;  // 128 after "MM.runs", 128 + a stop signal, 1 licence declined

    // What a command of this run runs with.
    cli::RunWith run_with() { return cli::RunWith{user(), places, diskNames, this, &disks}; }

    // Lets another port speak for the run while it lives.
    class PortInUse {
    public:
        PortInUse(Session& session, UserPort& user) : session_(session), saved_(session.user_) {
            session.user_ = &user;
            user.speak_from(session.catalogues);
        }
        ~PortInUse() { session_.user_ = saved_; }
        PortInUse(const PortInUse&) = delete;
        PortInUse& operator=(const PortInUse&) = delete;

    private:
        Session& session_;
        UserPort* saved_;
    };

private:
    UserPort* user_;
    const config::Catalogues* portSpoke_;  // what the port spoke from before
};

inline Session::Session(config::Places places, UserPort& user, disk::DiskTable& disks)
    : places(std::move(places)), disks(disks), user_(&user), portSpoke_(&user.catalogues()) {
    user.speak_from(catalogues);
}

inline Session::~Session() { user_->speak_from(*portSpoke_); }

}  // namespace install
