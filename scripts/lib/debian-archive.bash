# Sourced by the scripts that make Debian 12 roots with mmdebstrap
# (scripts/test-fresh-root, tests/system/run): this machine's Debian archives
# and a download cache shared between them.

# This machine's apt sources as deb822 stanzas, binary packages from
# Debian's own archives only (URIs ending in /debian or /debian-security): a
# third-party repository stays out.
debianSources() {
    local f
    {
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [[ -f $f ]] || continue
            # One-line entries: "deb [options] URI SUITE COMPONENT...".
            awk '$1 == "deb" {
                     sub(/ \[[^]]*\]/, "")
                     printf "Types: deb\nURIs: %s\nSuites: %s\nComponents:", $2, $3
                     for (i = 4; i <= NF; ++i) printf " %s", $i
                     printf "\n\n"
                 }' "$f"
        done
        for f in /etc/apt/sources.list.d/*.sources; do
            [[ -f $f ]] || continue
            cat "$f"
            echo
        done
    } | awk 'BEGIN { RS = "" }
             {
                 n = split($0, line, "\n"); out = ""; keep = 0
                 for (i = 1; i <= n; ++i) {
                     if (line[i] ~ /^#/) continue
                     split(line[i], w, /[ \t]+/)
                     key = tolower(w[1])
                     if (key == "enabled:" && tolower(w[2]) == "no") next
                     if (key == "types:") { if (line[i] !~ /[ \t]deb([ \t]|$)/) next; line[i] = "Types: deb" }
                     if (key == "uris:" && line[i] ~ /:\/\/[^ \t]*\/debian(-security)?\/?([ \t]|$)/) keep = 1
                     out = out line[i] "\n"
                 }
                 if (keep) printf "%s\n", out
             }'
}

# cachedMmdebstrap CACHE SOURCES-FILE LOG MMDEBSTRAP-ARGUMENT...: mmdebstrap
# as root, with apt's lists and packages taken from CACHE/apt and the
# packages it fetched put there: hard links, so mmdebstrap's own clean-up
# removes nothing there (its work directory is on the cache's file system for
# that). The arguments end with the suite and the target; the sources file
# is added after them. On failure the log is shown.
cachedMmdebstrap() {
    local cache=$1 sources=$2 log=$3
    shift 3
    mkdir -p "$cache/apt/archives/partial" "$cache/apt/lists/partial"
    TMPDIR=$cache mmdebstrap --mode=root \
        --skip=download/empty --skip=essential/unlink \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives/partial" "$1/var/lib/apt/lists/partial"' \
        --setup-hook="find '$cache/apt/lists' -maxdepth 1 -type f ! -name lock -exec cp -l -n -t \"\$1/var/lib/apt/lists\" {} +" \
        --setup-hook="find '$cache/apt/archives' -maxdepth 1 -name '*.deb' -exec cp -l -n -t \"\$1/var/cache/apt/archives\" {} +" \
        --customize-hook="find \"\$1/var/cache/apt/archives\" -maxdepth 1 -name '*.deb' -exec cp -l -n -t '$cache/apt/archives' {} +" \
        "$@" "$sources" >"$log" 2>&1 || {
        cat "$log" >&2
        echo "mmdebstrap failed" >&2
        return 1
    }
}
