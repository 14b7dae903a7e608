# The folders scripts/run, scripts/test and scripts/build work in; sourced by them, not a
# command.
#
# The commands run programs from their build folder (and the demo from its demo folder),
# so no other user may decide what lies there: every folder from / down to such a folder
# belongs to root, to the user who runs the command or to the owner of the checkout
# (whose scripts the command runs anyway), and others may write in it only when it has
# the sticky bit (as /tmp), which keeps each entry to its owner; the folder itself, and
# the folders the command makes or reuses in it, belong to that user and nobody else may
# write in them. A folder's path is taken with its links resolved, so that no link, which
# its owner may point elsewhere at any time, lies on the way once the folders have passed.

# A folder given on the command line or in the environment, absolute (from where the
# command was started: the programs it starts resolve a relative path from folders of
# their own) and with its links resolved.
absolute() {
    case "$1" in
        /*) realpath -m -- "$1" ;;
        *) realpath -m -- "$PWD/$1" ;;
    esac
}

# Paths are printed so that they open from where the command was started: below that
# folder relative to it, elsewhere in full.
relative() {
    local start
    for start in "$PWD" "$(pwd -P)"; do
        case "$1" in "$start"/*) printf '%s\n' "${1#"$start"/}"; return ;; esac
    done
    printf '%s\n' "$1"
}

# A user as the program names one in its notes: "alice (uid 1001)", or "uid 43210" for an
# id that no account has.
user_name() {
    local name
    name=$(getent passwd "$1" | cut -d: -f1) || true
    if [ -n "$name" ]; then
        printf '%s (uid %s)\n' "$name" "$1"
    else
        printf 'uid %s\n' "$1"
    fi
}

# Why the folder $1 may not be used, in one line; nothing when it may. $2 is "way" for a
# folder on the way to the command's folder, "own" for that folder and those in it.
folder_distrust() {
    local folder=$1 kind=$2 owner mode me
    me=$(id -u)
    read -r owner mode < <(stat -c '%u %a' -- "$folder") || return 0
    mode=$((8#$mode))
    if [ "$kind" = own ]; then
        [ "$owner" = "$me" ] || { echo "The folder $(relative "$folder") belongs to $(user_name "$owner")."; return; }
        ((mode & 8#22)) && echo "The folder $(relative "$folder") may be written by other users."
    else
        [ "$owner" = 0 ] || [ "$owner" = "$me" ] || [ "$owner" = "$checkout_owner" ] ||
            { echo "The folder $(relative "$folder") belongs to $(user_name "$owner")."; return; }
        ((mode & 8#22)) && ! ((mode & 8#1000)) && echo "The folder $(relative "$folder") may be written by other users."
    fi
    return 0
}

# trusted_folder <folder> <command> <advice> <depth> [<pruned>...]: ends the command with
# exit code 1, saying why, when the folder (absolute, links resolved) may not be used: a
# folder on its way from /, the folder itself, or a folder in it down to <depth> levels
# ("" for all) but for what lies below each <pruned> folder in it (whose owner checks it).
# The folders that are not there yet the command makes itself (make_trusted_folder).
trusted_folder() {
    local folder=$1 command=$2 advice=$3 depth=$4 path="" part why parts entry skip pruned
    shift 4
    IFS=/ read -r -a parts <<<"${folder#/}"
    why=$(folder_distrust / way)
    for part in "${parts[@]}"; do
        [ -z "$why" ] || break
        path=$path/$part
        if [ ! -e "$path" ]; then
            [ "${making_way:-}" = yes ] || break
            # One level at a time, each in a folder that has passed: where another user
            # made the name first, mkdir fails and their folder is looked at as any other.
            mkdir -- "$path" 2>/dev/null || [ -e "$path" ] || mkdir -- "$path"
        fi
        if [ "$path" = "$folder" ]; then
            why=$(folder_distrust "$path" own)
        else
            why=$(folder_distrust "$path" way)
        fi
    done
    if [ -z "$why" ] && [ -d "$folder" ]; then
        while IFS= read -r -d '' entry; do
            skip=no
            for pruned in "$@"; do
                [[ $entry == "$pruned"/* ]] && skip=yes
            done
            [ "$skip" = yes ] || why=$(folder_distrust "$folder/$entry" own)
            [ -z "$why" ] || break
        done < <(find "$folder/" -mindepth 1 ${depth:+-maxdepth "$depth"} -type d -printf '%P\0' 2>/dev/null)
    fi
    [ -n "$why" ] || return 0
    echo "$why" >&2
    echo "$command changes nothing there. $advice" >&2
    exit 1
}

# make_trusted_folder <folder> <command> <advice>: makes the folder and those on its way
# that are not there yet, checking each as it stands before the next is made in it, as
# trusted_folder does. A folder that was not there at the command's first check may have
# been made since by another user in a folder open to all (as /tmp), where mkdir -p would
# take it as it found it. A folder of the runner's whose way has passed nobody else can
# replace; what the folder holds the first check saw, or it is new.
make_trusted_folder() {
    local making_way=yes
    trusted_folder "$1" "$2" "$3" 0
}

# The owner of the checkout, whose folders may lie on the way.
checkout_owner=$(stat -c %u -- "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)")
