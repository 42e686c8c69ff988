#!/usr/bin/env bash
# The MSI as msitools read it, without Wine:
#
#   msi_check.sh MSI NEXT-MSI VERSION
#
# msiinfo shows the product's name, version, manufacturer and upgrade code, a per-user 64-bit
# package; NEXT-MSI (the same source, a higher version) has the same upgrade code and a product
# code of its own, as a major upgrade needs; msidump reads every table, and the Environment
# table puts the program folder into the user's PATH.
set -euo pipefail
msi=$1 next_msi=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

property() { # msi name
    msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}

msiinfo suminfo "$msi" >"$scratch/suminfo.txt" || fail "msiinfo suminfo $msi"
cat "$scratch/suminfo.txt"
grep -qx "Author: The Quorlan developers" "$scratch/suminfo.txt" || fail "the author"
grep -qx "Template: x64;1033" "$scratch/suminfo.txt" || fail "not a 64-bit package"
# Word count 10: compressed (2) and no elevated rights needed (8), a per-user package.
grep -qx "Source: 10 (a)" "$scratch/suminfo.txt" || fail "not a compressed per-user package"

[ "$(property "$msi" ProductName)" = "Quorlan" ] || fail "ProductName: $(property "$msi" ProductName)"
[ "$(property "$msi" ProductVersion)" = "$version" ] ||
    fail "ProductVersion: $(property "$msi" ProductVersion), not $version"
[ "$(property "$msi" Manufacturer)" = "The Quorlan developers" ] ||
    fail "Manufacturer: $(property "$msi" Manufacturer)"
upgrade=$(property "$msi" UpgradeCode)
[[ "$upgrade" =~ ^\{[0-9A-Fa-f-]{36}\}$ ]] || fail "UpgradeCode: '$upgrade'"
for name in ProductName ProductVersion Manufacturer UpgradeCode ProductCode; do
    echo "$name: $(property "$msi" "$name")"
done

next_version=$(property "$next_msi" ProductVersion)
[ "$next_version" != "$version" ] || fail "the next MSI has the same version"
[ "$(property "$next_msi" UpgradeCode)" = "$upgrade" ] ||
    fail "the next MSI's upgrade code is $(property "$next_msi" UpgradeCode), not $upgrade"
[ "$(property "$next_msi" ProductCode)" != "$(property "$msi" ProductCode)" ] ||
    fail "both MSIs have the product code $(property "$msi" ProductCode)"

msiinfo tables "$msi" | tr -d '\r' | sort >"$scratch/tables.txt" || fail "msiinfo tables"
mkdir "$scratch/dump"
msidump -d "$scratch/dump" "$msi" >"$scratch/msidump.txt" 2>&1 || {
    cat "$scratch/msidump.txt" >&2
    fail "msidump $msi"
}
while IFS= read -r table; do
    [ -s "$scratch/dump/$table.idt" ] || fail "msidump wrote no $table.idt"
done <"$scratch/tables.txt"
grep -q $'^UserPath\t=-Path\t\\[~\\];\\[INSTALLFOLDER\\]\tCommandLine' \
    <(tr -d '\r' <"$scratch/dump/Environment.idt") || fail "no PATH entry in the Environment table"
for action in WriteEnvironmentStrings RemoveEnvironmentStrings RemoveExistingProducts \
    FindRelatedProducts; do
    grep -q "^$action"$'\t' "$scratch/dump/InstallExecuteSequence.idt" ||
        fail "$action is not in InstallExecuteSequence"
done
echo "msidump: $(wc -l <"$scratch/tables.txt") tables"
echo "msi_check: passed"
