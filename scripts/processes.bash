# The processes scripts/run and scripts/test start and stop; sourced by both, not a command.
#
# A process is named for the life of the system by its number and its start: the boot
# and the clock tick since the boot at which it started. A number that another process
# has taken since has another start.

boot_id=$(cat /proc/sys/kernel/random/boot_id)

# The start of process $1 as "<boot id>:<clock ticks since the boot>" (field 22 of
# /proc/<pid>/stat, counted after the command name in parentheses, which may hold blanks);
# nothing, and false, when the process is gone.
process_start() {
    local stat fields
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -r -a fields <<<"${stat##*) }"
    [ -n "${fields[19]:-}" ] || return 1
    printf '%s:%s\n' "$boot_id" "${fields[19]}"
}

# True when process $1 is this user's and was started with $2 ("NAME=value") in its
# environment.
process_has_environment() {
    local entries entry
    [ -O "/proc/$1" ] || return 1
    { mapfile -d '' -t entries <"/proc/$1/environ"; } 2>/dev/null || return 1
    for entry in "${entries[@]}"; do
        [ "$entry" = "$2" ] && return 0
    done
    return 1
}

# The value of $2 in the environment process $1 was started with; nothing when it has
# none, or when the process has written over that part of its memory (nginx does, for
# the title that ps shows).
process_environment_value() {
    local entries entry
    { mapfile -d '' -t entries <"/proc/$1/environ"; } 2>/dev/null || return 0
    for entry in "${entries[@]}"; do
        case "$entry" in
            "$2="*) printf '%s\n' "${entry#*=}"; return 0 ;;
        esac
    done
}

# This user's processes started with $1 ("NAME=value") in their environment, one number
# a line: what a command started and everything those started in turn, also a process
# that left for a parent or a session of its own.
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
# before anything is ended, so that none escapes to a new parent.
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
