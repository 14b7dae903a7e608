# The processes scripts/run and scripts/test start and stop; sourced by both, not a command.
#
# What they start ends with them: a long-lived child gets a parent-death signal (it
# ends when the script ends, however the script ends), and a step of scripts/test runs
# in a process namespace of its own where the system allows one, which the system
# empties when the step ends. Where it does not (a user other than root), a step's
# processes carry the run's mark in their environment and are found by it.

# True when process $1 runs as user id $2.
process_of_user() {
    local key uid
    { while read -r key uid _; do
        [ "$key" = Uid: ] && { [ "$uid" = "$2" ]; return; }
    done <"/proc/$1/status"; } 2>/dev/null
    return 1
}

# True when process $1 is this user's (or the user id that scripts/test plays,
# other_user_uid) and was started with $2 ("NAME=value") in its environment.
process_has_environment() {
    local entries entry
    [ -O "/proc/$1" ] || { [ -n "${other_user_uid:-}" ] && process_of_user "$1" "$other_user_uid"; } || return 1
    { mapfile -d '' -t entries <"/proc/$1/environ"; } 2>/dev/null || return 1
    for entry in "${entries[@]}"; do
        [ "$entry" = "$2" ] && return 0
    done
    return 1
}

# This user's processes started with $1 ("NAME=value") in their environment, one number
# a line: what a command started and everything those started in turn, also a process
# that left for a parent or a session of its own. (Not one that wrote over its
# environment, as nginx does for its title, nor another user's.)
processes_with_environment() {
    local proc pid
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
        if process_has_environment "$pid" "$1"; then
            echo "$pid"
        fi
    done
}

# The processes one a line, as "  ctest (process 4242)".
named_processes() {
    local pid name
    for pid in "$@"; do
        name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
        echo "  $name (process $pid)"
    done
}

# Ends this user's processes started with $1 in their environment: TERM, after 10 seconds
# KILL; prints the numbers of those that still run after that.
stop_processes_with_environment() {
    local entry=$1 pids tenths signal
    for signal in TERM KILL; do
        pids=$(processes_with_environment "$entry")
        [ -n "$pids" ] || return 0
        # shellcheck disable=SC2086
        kill -"$signal" $pids 2>/dev/null || true
        for ((tenths = 100; tenths > 0; tenths--)); do
            [ -n "$(processes_with_environment "$entry")" ] || return 0
            sleep 0.1
        done
    done
    processes_with_environment "$entry"
}

# Ends a process and what it started that still runs below it; the children are listed
# before anything is ended, so that none escapes to a new parent. A stopped process acts
# on SIGTERM once it is continued.
stop_tree() {
    local pids=$1 all="" next pid
    while [ -n "$pids" ]; do
        all="$all $pids"
        next=""
        for pid in $pids; do
            next="$next $(ps -o pid= --ppid "$pid" 2>/dev/null | tr '\n' ' ' || true)"
        done
        pids=$next
    done
    # shellcheck disable=SC2086
    kill -TERM $all 2>/dev/null || true
    # shellcheck disable=SC2086
    kill -CONT $all 2>/dev/null || true
}

# Waits up to $2 seconds for the child process $1 to end; false when it still runs. (bash
# collects its children as they end, so a child that has ended is gone for kill -0.)
wait_child() {
    local tenths=$(($2 * 10))
    while kill -0 "$1" 2>/dev/null; do
        [ "$tenths" -gt 0 ] || return 1
        tenths=$((tenths - 1))
        sleep 0.1
    done
}

# Ends a child process with what it started: TERM, after 10 seconds KILL.
stop_child() {
    local pid=$1
    [ -n "$pid" ] || return 0
    stop_tree "$pid"
    if ! wait_child "$pid" 10; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# Runs a command as a child and waits for it, its number in step_pid meanwhile: bash acts
# on a signal only between foreground commands, but at once while in the wait builtin.
# The locks the scripts hold on descriptors 7 and 9 are not handed to it.
step_pid=""
step() {
    local status=0
    "$@" 7>&- 9>&- &
    step_pid=$!
    wait "$step_pid" || status=$?
    step_pid=""
    return "$status"
}

# Starts a command in the background, its process in $!, that gets SIGTERM when this
# script ends, however it ends (SIGKILL too). Called from the script's own shell, not a
# subshell: the signal comes when the command's parent ends. A script that ended before
# the signal was set up is seen by its child, which then ends at once. The locks on
# descriptors 7 and 9 are not handed to it.
start_child() {
    setpriv --pdeathsig TERM -- bash -c '[ "$PPID" = "$1" ] || exit 1; shift; exec "$@"' child "$$" "$@" 7>&- 9>&- &
}

# ---- Steps in a process namespace of their own ---------------------------------------
processes_bash=$(realpath -- "${BASH_SOURCE[0]}")

# True where the system lets this user give a command a process namespace of its own
# with its own /proc (root may).
namespaces_allowed() {
    unshare --pid --fork --mount-proc true >/dev/null 2>&1
}

# contained <mark> <heading> <command...>: runs the command as a step (step_pid meanwhile)
# with <mark> ("NAME=value") in its environment. A process it started that still runs five
# seconds after it has ended is named under <heading> on standard error, stopped, and
# fails the step (status 1). In a process namespace the system ends everything the
# command started when the step ends, also a process of another user or one that wrote
# over its environment, and when this script is killed; without one the step's processes
# are found by the mark.
contained() {
    local mark=$1 heading=$2 status=0 left
    shift 2
    if namespaces_allowed; then
        # unshare ignores SIGTERM while it waits for the namespace: it gets SIGKILL when the
        # script ends, and its child, the namespace's first process, with it.
        step setpriv --pdeathsig KILL -- unshare --pid --fork --kill-child --mount -- \
            env "$mark" bash -c 'source "$1" && shift && namespace_init "$@"' bash "$processes_bash" \
            "$$" "$heading" "$@" || status=$?
        return "$status"
    fi
    step env "$mark" "$@" || status=$?
    for _ in $(seq 50); do
        left=$(processes_with_environment "$mark")
        [ -n "$left" ] || break
        sleep 0.1
    done
    if [ -n "$left" ]; then
        echo "$heading" >&2
        # shellcheck disable=SC2086
        named_processes $left >&2
        stop_processes_with_environment "$mark" >/dev/null
        status=1
    fi
    return "$status"
}

# The first process of a step's namespace (see contained): $1 is the script's process,
# $2 the heading, the rest the command. It runs the command, waits up to five seconds for
# what the command left, names that and ends; the system then ends the rest. Sent SIGTERM
# or SIGINT (the script sends it to every process of the step), it waits up to ten seconds
# for the others to end first.
namespace_init() {
    local script=$1 heading=$2 stat fields status=0 left pid
    shift 2
    # Both parent-death signals (unshare's, this process's) hold only if nobody ended before
    # they were set: this process's parent is unshare, and unshare's is still the script.
    # /proc is still the script's here, where it names processes by their numbers there.
    read -r stat </proc/self/stat && read -r -a fields <<<"${stat##*) }" &&
        read -r stat <"/proc/${fields[1]}/stat" && read -r -a fields <<<"${stat##*) }" || exit 1
    [ "${fields[1]}" = "$script" ] || exit 1
    exec 6</proc
    mount -t proc proc /proc || exit 1
    trap 'namespace_end 143' TERM
    trap 'namespace_end 130' INT
    "$@" 6<&- &
    wait $! || status=$?
    for _ in $(seq 50); do
        left=$(namespace_processes)
        [ -n "$left" ] || exit "$status"
        sleep 0.1
    done
    echo "$heading" >&2
    for pid in $left; do
        echo "  $(cat "/proc/$pid/comm" 2>/dev/null) (process $(script_pid "$pid"))" >&2
    done
    exit 1
}

# The processes of the namespace that still run, but its first one and this shell.
namespace_processes() {
    local proc pid stat
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" = 1 ] || [ "$pid" = "$BASHPID" ] && continue
        { read -r stat <"$proc/stat"; } 2>/dev/null || continue
        stat=${stat##*) }
        [ "${stat%% *}" = Z ] || echo "$pid"
    done
}

# The number the script knows process $1 of the namespace by: the process of the
# script's /proc (descriptor 6) in this namespace whose innermost number is $1.
script_pid() {
    local line numbers
    while read -r line; do
        read -r -a numbers <<<"${line#*NSpid:}"
        [ "${numbers[-1]}" = "$1" ] && [ "/proc/1/fd/6/${numbers[0]}/ns/pid" -ef /proc/1/ns/pid ] &&
            echo "${numbers[0]}" && return
    done < <(grep -H '^NSpid:' /proc/1/fd/6/[0-9]*/status 2>/dev/null)
    echo "$1"
}

# Waits up to ten seconds for the namespace's other processes to end, then ends it.
namespace_end() {
    for _ in $(seq 100); do
        [ -n "$(namespace_processes)" ] || break
        sleep 0.1
    done
    exit "$1"
}
