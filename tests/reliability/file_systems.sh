#!/usr/bin/env bash
# Runs file_system_tests on each file system players keep games on: a small
# image of each is made and mounted as such drives are mounted on Linux
# (NTFS by ntfs-3g, and by lowntfs-3g ignoring case; exFAT by exfat-fuse;
# FAT by fusefat; btrfs; xfs; an overlay), the tests run on it, and it is
# unmounted and removed again, whatever happens. A file system that cannot be
# mounted here (not root, no loop device, no /dev/fuse, its tools missing)
# gets one SKIP line saying why; it never passes unseen. Exit status: 0 when
# every mounted one passed, 1 when one failed, 77 when none could be mounted.
#
#   file_systems.sh FILE_SYSTEM_TESTS [KIND...]
set -Euo pipefail

tests=$1
shift
samples=$(cd "$(dirname "$0")/../../samples" && pwd)
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(ntfs ntfs-ignore-case exfat fat btrfs xfs overlay)

work=$(mktemp -d "${TMPDIR:-/tmp}/qz-fs.XXXXXX")
mounted=()
loops=()
cleanup() {
  local dir loop
  for dir in "${mounted[@]}"; do
    umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true
  done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  mounted=()
  loops=()
}
trap 'cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Why kind cannot be mounted here, or nothing.
why_not() {
  local kind=$1 tool
  [ "$(id -u)" -eq 0 ] || { echo "mounting images needs root"; return; }
  local -a tools
  case $kind in
    ntfs) tools=(mkfs.ntfs ntfs-3g) ;;
    ntfs-ignore-case) tools=(mkfs.ntfs lowntfs-3g) ;;
    exfat) tools=(mkfs.exfat mount.exfat-fuse) ;;
    fat) tools=(mkfs.vfat fusefat) ;;
    btrfs) tools=(mkfs.btrfs) ;;
    xfs) tools=(mkfs.xfs) ;;
    overlay) tools=() ;;
  esac
  for tool in "${tools[@]}"; do
    PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null || {
      echo "$tool is missing (scripts/setup.sh test installs it)"
      return
    }
  done
  case $kind in
    ntfs* | exfat | fat) [ -c /dev/fuse ] || { echo "no /dev/fuse"; return; } ;;
  esac
  case $kind in
    ntfs* | exfat | btrfs | xfs)
      losetup -f >/dev/null 2>&1 || { echo "no free loop device"; return; }
      ;;
    overlay) grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null ||
      { echo "the kernel has no overlay file system"; return; } ;;
  esac
}

# A new image of size on a loop device, which loop names.
new_loop() {
  truncate -s "$2" "$1" && loop=$(losetup -f --show "$1") || return 1
  loops+=("$loop")
}

# Makes and mounts kind at dir; false when it could not.
mount_kind() {
  local kind=$1 dir=$2 image=$work/$1.img
  mkdir -p "$dir"
  case $kind in
    ntfs | ntfs-ignore-case)
      new_loop "$image" 16M && mkfs.ntfs -F -Q -q "$loop" >/dev/null || return 1
      if [ "$kind" = ntfs ]; then
        ntfs-3g -o umask=022 "$loop" "$dir" || return 1
      else
        lowntfs-3g -o ignore_case,umask=022 "$loop" "$dir" || return 1
      fi
      ;;
    exfat)
      new_loop "$image" 16M && mkfs.exfat "$loop" >/dev/null &&
        mount.exfat-fuse -o umask=022 "$loop" "$dir" >/dev/null 2>&1 || return 1
      ;;
    fat)
      # fusefat reads the image itself.
      truncate -s 16M "$image" && mkfs.vfat "$image" >/dev/null &&
        fusefat -o rw+ "$image" "$dir" >/dev/null || return 1
      ;;
    btrfs)
      new_loop "$image" 120M && mkfs.btrfs -q "$loop" >/dev/null &&
        mount "$loop" "$dir" || return 1
      ;;
    xfs)
      # 300 MiB is the least mkfs.xfs makes; the image is sparse.
      new_loop "$image" 300M && mkfs.xfs -q "$loop" >/dev/null &&
        mount "$loop" "$dir" || return 1
      ;;
    overlay)
      # A Zanmo folder in the lower layer, as a launcher's image holds one:
      # the first write copies it up.
      mkdir -p "$work/lower/lower-zanmo" "$work/upper" "$work/work" &&
        python3 "$samples/../scripts/to_cp932.py" "$samples/SaveData.ini" \
          "$work/lower/lower-zanmo/SaveData.ini" &&
        python3 "$samples/../scripts/to_cp932.py" "$samples/OwnMaterial.ini" \
          "$work/lower/lower-zanmo/OwnMaterial.ini" &&
        mount -t overlay overlay \
          -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/work" "$dir" || return 1
      ;;
  esac
  mounted+=("$dir")
}

loop=
passed=0
failed=0
skipped=0
for kind in "${kinds[@]}"; do
  reason=$(why_not "$kind")
  dir=$work/$kind
  if [ -z "$reason" ] && ! mount_kind "$kind" "$dir" 2>"$work/mount.err"; then
    reason="could not be mounted: $(tr '\n' ' ' <"$work/mount.err")"
  fi
  if [ -n "$reason" ]; then
    echo "SKIP: $kind: $reason"
    skipped=$((skipped + 1))
    cleanup
    continue
  fi
  start=$SECONDS
  if QZ_FS_ROOT=$dir QZ_FS_KIND=$kind QZ_FS_LOWER=$work/lower "$tests" --gtest_brief=1 \
    >"$work/out" 2>&1; then
    echo "PASS: $kind ($((SECONDS - start)) s)"
    passed=$((passed + 1))
  else
    echo "FAIL: $kind:"
    sed 's/^/  /' "$work/out"
    failed=$((failed + 1))
  fi
  grep -E '^(ntfs|exfat|fat|btrfs|xfs|overlay)[a-z-]*: ' "$work/out" | sed 's/^/  /' || true
  cleanup
done
echo "file systems: $passed passed, $failed failed, $skipped skipped"
[ $failed -gt 0 ] && exit 1
[ $passed -eq 0 ] && exit 77
exit 0
