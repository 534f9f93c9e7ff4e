# shellcheck shell=bash
# Fetches Debian packages without installing them: a private apt configuration in a cache
# folder (its own source list, lists and archives) downloads the .deb files, and the caller
# unpacks what it needs with dpkg -x. The machine's apt sources, its installed packages and its
# upgrades stay exactly as they were. Sourced by scripts/qemu-fetch.sh and scripts/setup-dxvk.sh.
# From the environment:
#   KELDOR_APT_GET      the apt-get to run (apt-get; the tests put a stand-in here)
#   KELDOR_APT_SOURCES  the machine's apt sources to read the mirror from
#                       (/etc/apt/sources.list and /etc/apt/sources.list.d/*)

apt_fetch_release_codename() {
  sed -n 's/^VERSION_CODENAME=//p' /etc/os-release 2>/dev/null | head -n 1
}

# The archive this machine's apt takes the release itself from: the first source whose suites
# include CODENAME (one-line "deb URI SUITE ..." or deb822 "URIs:"/"Suites:" stanzas).
apt_fetch_debian_mirror() {
  local codename=$1 file
  # shellcheck disable=SC2086
  for file in ${KELDOR_APT_SOURCES:-/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources}; do
    [ -f "$file" ] || continue
    case $file in
      *.sources)
        awk -v want="$codename" '
          function flush() {
            if (uris != "" && suites != "" && enabled) {
              n = split(suites, s, " ")
              for (i = 1; i <= n; i++) if (s[i] == want) { split(uris, u, " "); print u[1]; done = 1; exit }
            }
            uris = ""; suites = ""; enabled = 1
          }
          BEGIN { enabled = 1 }
          /^[[:space:]]*$/ { flush(); next }
          $1 == "URIs:" { $1 = ""; uris = $0 }
          $1 == "Suites:" { $1 = ""; suites = $0 }
          $1 == "Enabled:" && $2 == "no" { enabled = 0 }
          $1 == "Types:" && $0 !~ /[[:space:]]deb([[:space:]]|$)/ { enabled = 0 }
          END { if (!done) flush() }' "$file" ;;
      *)
        awk -v want="$codename" '
          $1 == "deb" {
            i = 2
            if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
            if ($(i + 1) == want) { print $i; exit }
          }' "$file" ;;
    esac
  done 2>/dev/null | head -n 1
}
# apt_fetch_download WHAT CACHE MIRROR SUITE PACKAGE: downloads PACKAGE (name[:arch]) from SUITE
# of MIRROR into CACHE/apt/download and prints the .deb's path; or says "WHAT: <why>" on stderr,
# with apt's own last words, and returns 1.
apt_fetch_download() {
  local what=$1 cache=$2 mirror=$3 suite=$4 package=$5 apt=${KELDOR_APT_GET:-apt-get} deb
  rm -rf "$cache/apt"
  mkdir -p "$cache/apt/lists/partial" "$cache/apt/archives/partial" "$cache/apt/download"
  printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "$mirror" "$suite" > "$cache/apt/sources.list"
  # Everything apt reads or writes here is the cache's own; only dpkg's status is shared,
  # read-only. The lists are those of this machine's architecture and of i386.
  local opts=(-q -o "Dir::Etc::SourceList=$cache/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$cache/apt/lists" -o "Dir::Cache=$cache/apt"
              -o "Dir::Cache::archives=$cache/apt/archives" -o Debug::NoLocking=1
              -o APT::Sandbox::User=root
              -o "APT::Architectures::=$(dpkg --print-architecture)" -o APT::Architectures::=i386)
  "$apt" "${opts[@]}" update >"$cache/apt/update.log" 2>&1 ||
    { echo "$what: apt-get update of $suite failed ($(tail -n 1 "$cache/apt/update.log"))" >&2; return 1; }
  (cd "$cache/apt/download" && "$apt" "${opts[@]}" download "$package") >"$cache/apt/download.log" 2>&1 ||
    { echo "$what: $package could not be downloaded from $suite ($(tail -n 1 "$cache/apt/download.log"))" >&2; return 1; }
  deb=$(ls "$cache/apt/download/${package%%:*}"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { echo "$what: the download left no ${package%%:*} package" >&2; return 1; }
  echo "$deb"
}
