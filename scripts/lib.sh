# shellcheck shell=bash disable=SC2034
# Shared functions for scripts/run, scripts/test and scripts/stop-db.
# Sourced, not run: the caller sets `set -euo pipefail`.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
# TAVREL_SANITIZE=1: the program and the tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a folder of their own; a finding fails the run.
SANITIZE=
if [[ ${TAVREL_SANITIZE:-0} == 1 ]]; then
    SANITIZE=1
    BUILD="$ROOT/build-sanitize"
    export ASAN_OPTIONS="detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
fi

PACKAGES=(
    build-essential clang cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-charts-dev libqt6svg6
    libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev
    postgresql postgresql-contrib libpq-dev
    libgl-dev fonts-dejavu-core xauth poppler-utils
)

say() { printf '%s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

is_root() { [[ $(id -u) -eq 0 ]]; }

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
    if is_root; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        die "need root rights to run: $* (install sudo or run as root)"
    fi
}

# Installs the packages that are missing; says nothing when all are present.
install_packages() {
    local missing=() p status
    for p in "${PACKAGES[@]}"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        [[ $status == "install ok installed" ]] || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    say "Installing missing packages: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# Builds the given targets, or everything without arguments.
build() {
    local targets=()
    (($#)) && targets=(--target "$@")
    # Clang: with its precompiled headers a file compiles in half the time
    # gcc takes. A build folder configured for another compiler starts afresh.
    local cxx
    cxx=$(command -v clang++) || die "clang++ is missing; install the clang package"
    if [[ -f $BUILD/CMakeCache.txt ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$BUILD/CMakeCache.txt"; then
        rm -rf -- "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
    fi
    # Configure output goes away; warnings and errors (stderr) stay.
    local options=()
    [[ -n $SANITIZE ]] && options=(-DTAVREL_SANITIZE=ON -DTAVREL_BENCHMARKS=OFF)
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DTAVREL_UNITY=OFF \
        "${options[@]}" >/dev/null
    cmake --build "$BUILD" -j"${TAVREL_JOBS:-$(nproc)}" "${targets[@]}"
}

# The database role: postgres when root (the server runs as that user), else us.
db_user() {
    if is_root; then say postgres; else say "${USER:-$(id -un)}"; fi
}

# Runs a PostgreSQL command as the user that owns the cluster (from /, which
# that user can always enter).
as_pg() {
    if is_root; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}

# The newest installed PostgreSQL, or the one a cluster was created with.
pg_bin() {
    local datadir=${1:-} ver dir
    if [[ -n $datadir && -f $datadir/PG_VERSION ]]; then
        ver=$(<"$datadir/PG_VERSION")
        dir=/usr/lib/postgresql/$ver/bin
        [[ -x $dir/pg_ctl ]] || die "the database in $datadir needs PostgreSQL $ver, which is not installed"
        say "$dir"
        return
    fi
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [[ -n $dir && -x $dir/initdb && -x $dir/pg_ctl ]] || die "no PostgreSQL server binaries under /usr/lib/postgresql"
    say "$dir"
}

port_in_use() {
    local port=$1
    if command -v ss >/dev/null 2>&1; then
        [[ -n $(ss -Htln "sport = :$port" 2>/dev/null) ]]
    else
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
    fi
}

# First port from $1 upward that nothing listens on.
free_port() {
    local port=$1
    while port_in_use "$port"; do
        port=$((port + 1))
        ((port < 65536)) || die "no free port found"
    done
    say "$port"
}

# Appends settings to a cluster's postgresql.conf; values are quoted for it.
pg_conf_set() {
    local datadir=$1 name value
    shift
    while (($#)); do
        name=$1 value=$2
        shift 2
        value=${value//\\/\\\\}
        value=${value//\'/\'\'}
        printf "%s = '%s'\n" "$name" "$value" >>"$datadir/postgresql.conf"
    done
}

# initdb <bindir> <datadir> [extra initdb options...]
pg_initdb() {
    local bin=$1 datadir=$2
    shift 2
    # The socket sits in a folder only the cluster's owner can enter; over
    # loopback a password is required, so other local users get nowhere.
    as_pg "$bin/initdb" -D "$datadir" --auth-local=trust --auth-host=scram-sha-256 -U "$(db_user)" \
        --encoding=UTF8 --locale=C.UTF-8 "$@" >/dev/null
}

# pg_start <bindir> <datadir> <port> <logfile>
pg_start() {
    local bin=$1 datadir=$2 port=$3 log=$4
    as_pg "$bin/pg_ctl" -D "$datadir" -l "$log" -w -o "-p $port" start >/dev/null
}

pg_running() {
    local bin=$1 datadir=$2
    as_pg "$bin/pg_ctl" -D "$datadir" status >/dev/null 2>&1
}

pg_stop() {
    local bin=$1 datadir=$2 mode=${3:-fast}
    as_pg "$bin/pg_ctl" -D "$datadir" -m "$mode" -w stop >/dev/null
}

# The private cluster of scripts/run: its folder, port file and log.
# TAVREL_DATA_DIR chooses another folder, for root as for anyone.
private_base() {
    if [[ -n ${TAVREL_DATA_DIR:-} ]]; then
        say "$TAVREL_DATA_DIR"
    elif is_root; then
        say /var/lib/tavrel
    else
        say "${XDG_DATA_HOME:-$HOME/.local/share}/tavrel"
    fi
}
# How to call one of the scripts on the data folder this run was given
# (TAVREL_DATA_DIR), quoted for the shell.
script_command() {
    local command
    command=$(printf '%q' "$ROOT/scripts/$1")
    if [[ -n ${TAVREL_DATA_DIR:-} ]]; then
        command="TAVREL_DATA_DIR=$(printf '%q' "$TAVREL_DATA_DIR") $command"
    fi
    say "$command"
}

PRIVATE_BASE="$(private_base)"
PRIVATE_DATA="$PRIVATE_BASE/pgdata"
PRIVATE_PORTFILE="$PRIVATE_BASE/pgport"
PRIVATE_LOG="$PRIVATE_BASE/postgresql.log"

# The private folder, which only its owner may list or read, also when it was
# made before. When root runs the cluster as postgres, that user must pass
# through it to its data: others may pass, but neither list nor read.
make_private_base() {
    mkdir -p "$PRIVATE_BASE"
    if is_root; then chmod 0711 "$PRIVATE_BASE"; else chmod 0700 "$PRIVATE_BASE"; fi
}

# The server's log holds the values of failing statements (names, record
# numbers): only the server's user may read it.
make_private_log() {
    [[ -e $PRIVATE_LOG ]] || (umask 077 && : >"$PRIVATE_LOG")
    chmod 0600 "$PRIVATE_LOG"
    if is_root; then chown postgres:postgres "$PRIVATE_LOG"; fi
}

# A new database's site, administrator role and administrator, by the admin
# tool given. The password (TAVREL_ADMIN_PASSWORD) is checked first, so a
# refused one leaves the database as it was.
create_first_administrator() {
    local admin=$1
    "$admin" check-password >/dev/null || die "the administrator's password was refused; nothing was written"
    "$admin" create-site --org-id "${TAVREL_SITE_ORG_ID:-NICU1}" --name "${TAVREL_SITE_NAME:-Tavrel Hospital}"
    "$admin" create-role --role-id 1 --name Administrator --default-level 4
    "$admin" create-user --user-id admin --first-name System --last-name Administrator --role-id 1 \
        --staff-type Admin --staff-type-description Administrator
}

# psql as the program's login (OWNER_ROLE) on the server of PGHOST, PGPORT and
# PGDATABASE: a superuser never runs a statement that names the program's
# tables, views or functions, nor fires its triggers. The private cluster lets
# every login in over its socket, which only the cluster's owner can reach.
# The login is offered its own password alone (TAVREL_OWNER_PASSWORD), never
# the one PGPASSWORD holds for the login of PGUSER; its session is refused
# unless it is that login's own and no superuser's.
owner_psql() {
    local bin=$1
    shift
    as_pg env -u PGPASSWORD ${TAVREL_OWNER_PASSWORD:+PGPASSWORD="$TAVREL_OWNER_PASSWORD"} \
        "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$PGHOST" -p "$PGPORT" -d "$PGDATABASE" -U "$OWNER_ROLE" \
        -c "do \$\$ begin if session_user::pg_catalog.text operator(pg_catalog.<>) current_user::pg_catalog.text or (select r.rolsuper from pg_catalog.pg_roles r where r.rolname operator(pg_catalog.=) session_user) then raise exception 'the session of the login % is not its own (current_user %) or is a superuser''s', session_user, current_user; end if; end \$\$" \
        "$@"
}

# The database of scripts/run brought up to date by the admin tool given, as
# the login of PGUSER: the roles OWNER_ROLE and READER_ROLE, the schema, on a
# first run the site and its administrator (NEW_ADMIN set), and the folders of
# the build's reports and help. Arguments: admin tool, PostgreSQL bin folder,
# reports folder, help folder.
prepare_database() {
    local admin=$1 bin=$2 reports=$3 help=$4 users again
    "$admin" upgrade --create-database --owner "$OWNER_ROLE" --reader "$READER_ROLE"

    # First run: the site, an administrator role and the administrator. The
    # password is typed here (or given in TAVREL_ADMIN_PASSWORD); there is no
    # built-in one. It is checked before anything is written.
    users=$(owner_psql "$bin" -tAc 'select count(*) from SecurityInfo')
    if [[ $users == 0 ]]; then
        if [[ -z ${TAVREL_ADMIN_PASSWORD:-} ]]; then
            [[ -t 0 ]] || die "first run: set TAVREL_ADMIN_PASSWORD to the administrator's password (no terminal to ask on)"
            while :; do
                read -r -s -p "Choose the password of the Tavrel administrator (4 to 15 characters): " TAVREL_ADMIN_PASSWORD
                echo
                read -r -s -p "Type it again: " again
                echo
                if [[ $TAVREL_ADMIN_PASSWORD != "$again" ]]; then
                    say "The two entries differ; try again."
                    continue
                fi
                TAVREL_ADMIN_PASSWORD=$TAVREL_ADMIN_PASSWORD "$admin" check-password >/dev/null && break
            done
        fi
        export TAVREL_ADMIN_PASSWORD
        create_first_administrator "$admin"
        NEW_ADMIN=1
    fi

    # The report definitions and help pages come with the build; a site that
    # names no files of its own reads them there (a new site gets the same rows
    # from create-site; these keep a database made by an older build whole).
    owner_psql "$bin" -v folder="$reports" -v help="$help" -f - >/dev/null <<'SQL'
insert into Settings (Setting, CurrentValue) values
    ('SQLServerReportsFolder', :'folder'),
    ('SignoutSheetFileName', :'folder' || 'Signout Sheet.rpt'),
    ('NoteFileName', :'folder' || 'progress note.rpt'),
    ('FlowsheetFileName', :'folder' || 'flowsheet.rpt'),
    ('HelpFileLoc', :'help')
on conflict (Setting) do nothing;
update Settings set CurrentValue = :'help' where Setting = 'HelpFileLoc' and coalesce(CurrentValue, '') = '';
SQL
}

# The data folder's own files go to its config folder, which only its owner
# may enter. Earlier builds kept the database configuration in the data folder
# itself and one workstation file, rewritten by every run, in the program
# folder: the configuration moves, the workstation file is copied (the pass
# phrase of the configuration is there). That file stays where it is, since
# another data folder that ran on that build may not have taken its copy yet.
move_into_config_folder() {
    local base=$1 old_ini=$2
    local config="$base/config"
    mkdir -p -m 0700 "$config"
    chmod 0700 "$config"
    if [[ -f $base/tavrel-db.cfg && ! -e $config/tavrel-db.cfg ]]; then
        mv "$base/tavrel-db.cfg" "$config/tavrel-db.cfg"
    fi
    if [[ -f $config/tavrel-db.cfg ]]; then chmod 0600 "$config/tavrel-db.cfg"; fi
    if [[ -f $old_ini && ! -e $config/Tavrel.ini ]]; then
        (umask 077 && cp "$old_ini" "$config/Tavrel.ini")
        say "Copied the workstation file of an earlier build ($old_ini) to $config;"
        say "it stays for the other data folders that ran on that build."
    fi
}
