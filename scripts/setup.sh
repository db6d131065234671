# Sourced by scripts/run, scripts/test and the other scripts: installs the Debian packages the build, the program and
# the tests need when any is missing, then configures and builds into build/ (or $BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libjpeg-dev zlib1g-dev libgtest-dev libbenchmark-dev libssl-dev libpng-dev libgif-dev libtiff-dev libwebp-dev libavif-dev libheif-dev libjxl-dev liblcms2-dev libturbojpeg0-dev libjpeg-turbo-progs libarchive-dev liblhasa-dev dpkg-dev appstream 7zip unar
          libqt6svg6 libexif-dev libfontconfig-dev libxcb1-dev libglib2.0-bin gsettings-desktop-schemas fonts-noto-cjk qt6-translations-l10n shared-mime-info desktop-file-utils xvfb xauth x11-utils xdotool imagemagick
          qt6-wayland libwayland-dev weston sway swaybg grim wtype pipewire xdg-desktop-portal xdg-desktop-portal-wlr
          xdg-desktop-portal-gtk dbus-daemon dbus-bin python3)
# A script with needs of its own names them in EXTRA_PACKAGES.
read -r -a extra <<<"${EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=${BUILD_DIR:-$top/build}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja ${CMAKE_ARGS:-}
fi
# A caller that builds only some targets passes --configure-only.
if [ "${1:-}" != "--configure-only" ]; then
    cmake --build "$build"
fi
