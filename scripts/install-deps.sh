#!/usr/bin/env bash
# Installs every Debian 12 package the program needs to build, run and be tested.
# Packages already present are skipped, so running it again costs only the check.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache lld pkg-config git clang-format
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n
    libqt6sql6-sqlite libqt6sql6-odbc qt6-svg-dev
    libssl-dev openssl libzip-dev libcurl4-openssl-dev libsqlite3-dev sqlite3
    unixodbc unixodbc-dev tdsodbc
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-liberation2 fonts-dejavu-core poppler-utils
    python3 python3-aiosmtpd
    xvfb xauth openbox x11-utils
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "Wszystkie wymagane pakiety są już zainstalowane."
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    # A fresh Debian installed with a root password has no sudo.
    if ! command -v sudo >/dev/null 2>&1; then
        echo "Brak pakietów: ${missing[*]}" >&2
        echo "Uruchom ten skrypt jako root (np. su -c 'bash scripts/install-deps.sh') albo zainstaluj sudo." >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi

echo "Instalowanie pakietów: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
