#!/usr/bin/env bash
# run_benchmarks.sh: runs the program `tavren` on synthetic domains at several
# process counts and prints, per domain and process count, the seconds per
# routing step, cell and reach updates per second, the share of a step spent
# in output and the peak memory per process. Figures are printed, never
# checked.
#
#   bench/run_benchmarks.sh [options]
#
#   --build DIR      build directory holding model/tavren and bench/make_domain
#                    [build/release of this repository; configured and built
#                    there when the two programs are missing]
#   --tavren FILE, --make-domain FILE   the two programs, when they are not
#                    BUILD/model/tavren and BUILD/bench/make_domain
#   --mpiexec FILE   the MPI launcher [mpirun on PATH]
#   --cache DIR      generated domains, kept and reused [BUILD/bench-domains]
#   --procs LIST     process counts, comma-separated [1,2,4,8]
#   --grid LIST      sides of grid-channel domains (routing cells, multiples
#                    of 4), comma-separated, or none [2048]
#   --reaches LIST   reach counts of reach-network domains (about; the domain
#                    is sized to give roughly this many), or none [1000000]
#   --timestep S     model step, s [900]
#   --dtrt S         overland and channel sub-step, s [30]
#   --hours H        length of a timed run, whole hours [1]
#   --out-dt M       output interval of the runs with outputs on, whole
#                    minutes [every step: the step in minutes]
#   --repeat N       run each run N times and keep its shortest time [1]
#   --copies N       also run N copies of each domain's 1-process run at once
#                    (outputs off) and print what they gain over one run alone
#                    (the shortest of --repeat runs) [0: none]; a domain whose
#                    copies would need more memory than --copies-memory gets
#                    a row saying so instead
#   --copies-memory MB   the memory the copies of a domain may take together
#                    [90 % of the memory available when they start]
#   --keep           keep the run directories (CACHE/runs)
#
# Each domain and process count takes four runs: 0 and H hours, each with the
# outputs off and on. The time of the step loop is the difference of the two
# run lengths' wall-clock times (start-up, reading and the first output cancel
# out), divided by the number of steps in H hours. The output share is
# (s_on - s_off) / s_on of the seconds per step with outputs on and off;
# outputs on means every output the domain's network writes (channel points,
# channel grid, routing grid, land grid) at every step, or every --out-dt
# minutes (--timestep 900 --out-dt 60: hourly outputs of 15-minute steps). Peak memory: the
# largest and the smallest peak resident set (GNU time, %M) of the processes
# of the timed run with outputs on.
#
# Domains: a grid-channel domain of side N is a random terrain of N x N
# routing cells (land cells of 1000 m, AGGFACTRT 4) with channels above 100
# drained cells; a reach-network domain is a random terrain with channels above
# 4 drained cells cut into reaches of at most 4 cells (about 0.238 reaches per
# routing cell), its side chosen from the reach count asked for.
#
# Copies: N independent 1-process runs of a domain started together share
# nothing but the machine, so N times the s/step of one run alone over the
# s/step of the slowest copy is the most that N processes can gain here, and
# the mean copy's s/step is what the machine gives each of N busy cores. Give
# a domain of the size one process holds in the P-process run to compare
# (--grid 724 for 2048 on 8 processes).
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build="$repo/build/release"
tavren=""
make_domain=""
mpiexec=""
cache=""
procs="1,2,4,8"
grids="2048"
reaches="1000000"
timestep=900
dtrt=30
hours=1
out_dt=""
repeat=1
copies=0
copies_memory=""
keep=0

die() {
    echo "run_benchmarks: $*" >&2
    exit 1
}
usage() {
    sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
    exit 1
}
is_count() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ]; }

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --tavren) tavren=${2:?}; shift 2 ;;
    --make-domain) make_domain=${2:?}; shift 2 ;;
    --mpiexec) mpiexec=${2:?}; shift 2 ;;
    --cache) cache=${2:?}; shift 2 ;;
    --procs) procs=${2:?}; shift 2 ;;
    --grid) grids=${2:?}; shift 2 ;;
    --reaches) reaches=${2:?}; shift 2 ;;
    --timestep) timestep=${2:?}; shift 2 ;;
    --dtrt) dtrt=${2:?}; shift 2 ;;
    --hours) hours=${2:?}; shift 2 ;;
    --out-dt) out_dt=${2:?}; shift 2 ;;
    --repeat) repeat=${2:?}; shift 2 ;;
    --copies) copies=${2:?}; shift 2 ;;
    --copies-memory) copies_memory=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage ;;
    *) echo "run_benchmarks: unknown option $1" >&2; usage ;;
    esac
done
[ "$grids" = none ] && grids=""
[ "$reaches" = none ] && reaches=""
IFS=, read -r -a proc_list <<<"$procs"
IFS=, read -r -a grid_list <<<"$grids"
IFS=, read -r -a reach_list <<<"$reaches"
for p in "${proc_list[@]}"; do is_count "$p" || die "--procs: not a process count: $p"; done
for g in "${grid_list[@]}"; do
    is_count "$g" && [ $((g % 4)) -eq 0 ] || die "--grid: not a positive multiple of 4: $g"
done
for r in "${reach_list[@]}"; do is_count "$r" || die "--reaches: not a reach count: $r"; done
is_count "$timestep" || die "--timestep: not a positive whole number of seconds: $timestep"
is_count "$hours" || die "--hours: not a positive whole number of hours: $hours"
is_count "$repeat" || die "--repeat: not a positive count: $repeat"
[[ "$copies" =~ ^[0-9]+$ ]] || die "--copies: not a count: $copies"
[ -z "$copies_memory" ] || is_count "$copies_memory" ||
    die "--copies-memory: not a positive whole number of MB: $copies_memory"
[ $((hours * 3600 % timestep)) -eq 0 ] || die "--timestep $timestep does not divide $hours h"
if [ -z "$out_dt" ]; then
    [ $((timestep % 60)) -eq 0 ] || die "--timestep $timestep is not whole minutes: give --out-dt"
    out_dt=$((timestep / 60))
fi
is_count "$out_dt" || die "--out-dt: not a positive whole number of minutes: $out_dt"
[ $((out_dt * 60 % timestep)) -eq 0 ] || die "--out-dt $out_dt min is not a multiple of the step"
[[ "$dtrt" =~ ^[0-9]+([.][0-9]+)?$ ]] && awk -v d="$dtrt" 'BEGIN { exit !(d > 0) }' ||
    die "--dtrt: not a positive number of seconds: $dtrt"
[ ${#grid_list[@]} -gt 0 ] || [ ${#reach_list[@]} -gt 0 ] || die "no domain to run"
[ -n "$cache" ] || cache="$build/bench-domains"
mkdir -p "$cache"
cache=$(realpath "$cache")

[ -n "$tavren" ] || tavren="$build/model/tavren"
[ -n "$make_domain" ] || make_domain="$build/bench/make_domain"
if [ ! -x "$tavren" ] || [ ! -x "$make_domain" ]; then
    if [ "$build" = "$repo/build/release" ] && [ "$tavren" = "$build/model/tavren" ] &&
        [ "$make_domain" = "$build/bench/make_domain" ]; then
        echo "run_benchmarks: building tavren and make_domain in $build" >&2
        (cd "$repo" && cmake --preset release -DTAVREN_BUILD_BENCH=ON >/dev/null &&
            cmake --build --preset release -j4 --target tavren make_domain >/dev/null) ||
            die "the release build failed"
    fi
    [ -x "$tavren" ] || die "no program $tavren (build the target tavren)"
    [ -x "$make_domain" ] || die "no program $make_domain (build the target make_domain)"
fi
# The runs start in their own directories.
tavren=$(realpath "$tavren")
make_domain=$(realpath "$make_domain")

# GNU time gives each process's peak resident set.
gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M true >/dev/null 2>&1; then
    [ "$(id -u)" -eq 0 ] || die "GNU time (Debian package 'time') is missing: install it"
    echo "run_benchmarks: installing the Debian package 'time'" >&2
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3 \
        install -y --no-install-recommends time >/dev/null || die "could not install 'time'"
fi

if [ -z "$mpiexec" ]; then
    mpiexec=$(command -v mpirun || command -v mpiexec) || die "no mpirun on PATH"
elif [[ "$mpiexec" == */* && "$mpiexec" != /* ]]; then
    mpiexec="$PWD/$mpiexec"
fi
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_hwloc_base_binding_policy=none HWLOC_COMPONENTS=-gl,-opencl
cores=$(nproc)

runs="$cache/runs"

# Writes domain NAME with make_domain arguments ARGS... unless the cache holds
# it already with the same arguments. Leaves make_domain's summary line in
# NAME/summary.txt.
domain() {
    local name=$1
    shift
    local dir="$cache/$name" args="$*"
    if [ -f "$dir/summary.txt" ] && [ "$(cat "$dir/args.txt" 2>/dev/null)" = "$args" ]; then
        return
    fi
    rm -rf "$dir"
    echo "run_benchmarks: writing domain $name ($args)" >&2
    local t0 t1
    t0=$(date +%s.%N)
    "$make_domain" "$dir" "$@" >"$cache/$name.summary" || die "make_domain failed for $name"
    t1=$(date +%s.%N)
    echo "run_benchmarks: $(cat "$cache/$name.summary") in $(awk -v a="$t0" -v b="$t1" \
        'BEGIN { printf "%.1f s", b - a }')" >&2
    mv "$cache/$name.summary" "$dir/summary.txt"
    echo "$args" >"$dir/args.txt"
}

# Runs domain NAME on P processes for H hours with outputs on (1) or off (0)
# in a fresh directory (named with TAG when given); prints the wall-clock
# seconds and the largest and the smallest peak resident set of its processes
# (kB).
run_once() {
    local name=$1 p=$2 h=$3 out=$4 tag=${5:-}
    local src="$cache/$name" dir="$runs/$name.np$p.h$h.out$out${tag:+.$tag}"
    rm -rf "$dir"
    mkdir -p "$dir"
    local f
    for f in "$src"/*; do
        case "$(basename "$f")" in
        hydro.namelist | namelist.tavren | summary.txt | args.txt) ;;
        *) ln -s "$f" "$dir/" ;;
        esac
    done
    sed -e "s/^ KHOUR = .*/ KHOUR = $h/" -e "s/^ TIMESTEP = .*/ TIMESTEP = $timestep/" \
        "$src/namelist.tavren" >"$dir/namelist.tavren"
    local chrt=0 grid=0 chgrid=0
    if [ "$out" -eq 1 ]; then
        chrt=2 grid=1
        # The channel grid output exists on grid channel networks only.
        grep -q '^ UDMP_OPT = 1' "$src/hydro.namelist" || chgrid=1
    fi
    sed -e "s/^ DTRT_TER = .*/ DTRT_TER = $dtrt/" -e "s/^ DTRT_CH = .*/ DTRT_CH = $dtrt/" \
        -e "s/^ OUT_DT = .*/ OUT_DT = $out_dt/" \
        -e "s/^ CHRTOUT_DOMAIN = .*/ CHRTOUT_DOMAIN = $chrt/" \
        -e "s/^ CHRTOUT_GRID = .*/ CHRTOUT_GRID = $chgrid/" \
        -e "s/^ RTOUT_DOMAIN = .*/ RTOUT_DOMAIN = $grid/" \
        -e "s/^ LSMOUT_DOMAIN = .*/ LSMOUT_DOMAIN = $grid/" \
        "$src/hydro.namelist" >"$dir/hydro.namelist"
    local over=()
    [ "$p" -gt "$cores" ] && over=(--oversubscribe)
    local t0 t1 rc=0
    t0=$(date +%s.%N)
    (cd "$dir" && "$mpiexec" "${over[@]}" -np "$p" "$gnu_time" -a -o memory.txt -f %M \
        "$tavren" >run.out 2>&1) || rc=$?
    t1=$(date +%s.%N)
    if [ $rc -ne 0 ] || ! grep -q "The model finished successfully" "$dir/diag_hydro.00000" \
        2>/dev/null; then
        echo "run_benchmarks: $name on $p processes ($h h, outputs $out) failed ($rc):" >&2
        tail -n 20 "$dir/run.out" >&2 || true
        tail -n 5 "$dir"/diag_hydro.* >&2 2>/dev/null || true
        exit 1
    fi
    local mem
    mem=$(awk '/^[0-9]+$/ { if (n++ == 0 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
        END { print hi + 0, lo + 0 }' "$dir/memory.txt")
    awk -v a="$t0" -v b="$t1" -v m="$mem" 'BEGIN { printf "%.3f %s\n", b - a, m }'
    [ "$keep" -eq 1 ] || rm -rf "$dir"
}

# run_once REPEAT times: the shortest time, the memory of that run.
run() {
    local k best="" r
    for ((k = 1; k <= repeat; ++k)); do
        r=$(run_once "$@") || exit 1
        if [ -z "$best" ] ||
            awk -v a="${r%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$r
        fi
    done
    echo "$best"
}

names=()
for g in "${grid_list[@]}"; do
    name="grid-$g"
    domain "$name" nx=$((g / 4)) ny=$((g / 4)) agg=4 dx=1000 terrain=random threshold=100 \
        network=grid forcing_hours=$((hours + 1)) storm_start=0 storm_hours=$((hours + 1))
    names+=("$name")
done
for r in "${reach_list[@]}"; do
    # Land cells per side: the nearest whole number that gives r reaches.
    n=$(awk -v r="$r" 'BEGIN { n = int(sqrt(r / 0.238) / 4 + 0.5); print (n < 4 ? 4 : n) }')
    name="reach-$r"
    domain "$name" nx="$n" ny="$n" agg=4 dx=1000 terrain=random threshold=4 reach_cells=4 \
        network=reach forcing_hours=$((hours + 1)) storm_start=0 storm_hours=$((hours + 1))
    names+=("$name")
done

load_before=$(uptime | sed 's/.*load average: *//')
steps=$((hours * 3600 / timestep))
substeps=$(awk -v t="$timestep" -v d="$dtrt" 'BEGIN { print int(t / d) }')
chsteps=$(awk -v t="$timestep" -v d="$dtrt" 'BEGIN { print int((t + 0.5) / d) }')
rows=()
for name in "${names[@]}"; do
    summary=$(cat "$cache/$name/summary.txt")
    cells=$(sed -E 's/.*routing ([0-9]+) x ([0-9]+),.*/\1 \2/' <<<"$summary" |
        awk '{ print $1 * $2 }')
    nreach=-
    [[ "$name" == reach-* ]] && nreach=$(sed -E 's/.* ([0-9]+) reaches,.*/\1/' <<<"$summary")
    for p in "${proc_list[@]}"; do
        echo "run_benchmarks: $name on $p processes" >&2
        r00=$(run "$name" "$p" 0 0) || exit 1
        r10=$(run "$name" "$p" "$hours" 0) || exit 1
        r01=$(run "$name" "$p" 0 1) || exit 1
        r11=$(run "$name" "$p" "$hours" 1) || exit 1
        read -r t00 _ <<<"$r00"
        read -r t10 _ <<<"$r10"
        read -r t01 _ <<<"$r01"
        read -r t11 mhi mlo <<<"$r11"
        rows+=("$(awk -v name="$name" -v p="$p" -v cells="$cells" -v nreach="$nreach" \
            -v steps="$steps" -v nsub="$substeps" -v ch="$chsteps" \
            -v t00="$t00" -v t10="$t10" -v t01="$t01" -v t11="$t11" \
            -v mhi="$mhi" -v mlo="$mlo" 'BEGIN {
                off = (t10 - t00) / steps; on = (t11 - t01) / steps
                cell = off > 0 ? cells * nsub / off : 0
                reach = nreach == "-" ? "-" : sprintf("%.3g", off > 0 ? nreach * ch / off : 0)
                share = on > 0 ? 100 * (on - off) / on : 0
                printf "%-16s %10d %9s %3d %10.3f %12.3g %12s %8.1f %10.0f %10.0f\n", name,
                    cells, nreach, p, off, cell, reach, share, mhi / 1024, mlo / 1024
            }')")
    done
done

echo "tavren benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores, load average" \
    "$load_before before, $(uptime | sed 's/.*load average: *//') after"
echo "step ${timestep} s, ${substeps} overland and ${chsteps} channel sub-steps of ${dtrt} s," \
    "$steps steps timed (${hours} h minus 0 h), outputs every $out_dt min, shortest of $repeat"
printf "%-16s %10s %9s %3s %10s %12s %12s %8s %10s %10s\n" domain cells reaches P s/step \
    cell-upd/s reach-upd/s output% maxMB/proc minMB/proc
for row in "${rows[@]}"; do
    echo "$row"
done

# Runs `copies` copies of domain NAME's 1-process run of H hours (outputs off)
# at once; prints their wall-clock seconds in copy order.
copies_at_once() {
    local name=$1 h=$2 i pids=() out
    out=$(mktemp -d)
    for ((i = 1; i <= copies; ++i)); do
        run_once "$name" 1 "$h" 0 "copy$i" >"$out/$i" &
        pids+=($!)
    done
    for i in "${pids[@]}"; do
        wait "$i" || { rm -rf "$out"; exit 1; }
    done
    for ((i = 1; i <= copies; ++i)); do
        read -r t _ <"$out/$i"
        echo "$t"
    done
    rm -rf "$out"
}

if [ "$copies" -gt 0 ]; then
    crows=()
    for name in "${names[@]}"; do
        echo "run_benchmarks: $name, $copies copies of the 1-process run at once" >&2
        r0=$(run "$name" 1 0 0) || exit 1
        r1=$(run "$name" 1 "$hours" 0) || exit 1
        read -r a0 _ <<<"$r0"
        read -r a1 m1 _ <<<"$r1"
        # Copies that together need more memory than the machine has free
        # would be killed one by one and take the table with them.
        allowed=""
        if [ -n "$copies_memory" ]; then
            allowed=$((copies_memory * 1024))
        else
            allowed=$(awk '/^MemAvailable:/ { print int($2 * 0.9) }' /proc/meminfo \
                2>/dev/null || true)
        fi
        if [[ "$allowed" =~ ^[0-9]+$ ]] && [ $((m1 * copies)) -gt "$allowed" ]; then
            echo "run_benchmarks: $name: $copies copies need about $((m1 * copies / 1024))" \
                "MB, $((allowed / 1024)) MB are allowed: skipped" >&2
            crows+=("$(printf "%-16s %6d skipped: about %d MB needed, %d MB allowed" "$name" \
                "$copies" $((m1 * copies / 1024)) $((allowed / 1024)))")
            continue
        fi
        c0=$(copies_at_once "$name" 0) || exit 1
        c1=$(copies_at_once "$name" "$hours") || exit 1
        mapfile -t s0 <<<"$c0"
        mapfile -t s1 <<<"$c1"
        per_copy=()
        for ((i = 0; i < copies; ++i)); do
            per_copy+=("${s0[i]} ${s1[i]}")
        done
        crows+=("$(printf '%s\n' "${per_copy[@]}" | awk -v name="$name" -v n="$copies" \
            -v steps="$steps" -v a0="$a0" -v a1="$a1" '
            { s = ($2 - $1) / steps; sum += s; if (NR == 1 || s > worst) worst = s }
            END {
                alone = (a1 - a0) / steps
                gain = worst > 0 ? n * alone / worst : 0
                printf "%-16s %6d %12.3f %12.3f %14.3f %9.2f\n", name, n, alone, sum / n,
                    worst, gain
            }')")
    done
    echo "copies of each 1-process run started together, outputs off: s/step of one alone," \
        "the mean and the slowest copy; speed-up = copies x alone / slowest"
    printf "%-16s %6s %12s %12s %14s %9s\n" domain copies alone mean slowest speed-up
    for row in "${crows[@]}"; do
        echo "$row"
    done
fi
