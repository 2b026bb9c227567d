#!/usr/bin/env python3
"""Runs ctest in a build folder with the settings of one of CMakePresets.json's
test presets, for a build folder that is not the preset's own.

    ctest-preset.py PRESETS_FILE PRESET BUILD_FOLDER [CTEST OPTION...]

ctest --preset always runs the tests of the folder its configure preset
names, whatever --test-dir says, so a build root moved elsewhere
(PSP_NIDS_BUILD_ROOT) would run the tests of another build. This reads the
test preset, with those it inherits, and runs ctest in BUILD_FOLDER with its
environment, its output on failure and its action on no tests; each setting
stays written once, in the presets.
"""
import json
import os
import sys


def settings(presets, name):
    """The test preset's environment, output and execution, its own over
    those it inherits."""
    preset = presets[name]
    merged = {"environment": {}, "output": {}, "execution": {}}
    inherits = preset.get("inherits", [])
    for parent in [inherits] if isinstance(inherits, str) else inherits:
        for field, values in settings(presets, parent).items():
            merged[field].update(values)
    for field in merged:
        merged[field].update(preset.get(field, {}))
    return merged


def main():
    presets_file, name, folder, *options = sys.argv[1:]
    with open(presets_file, encoding="utf-8") as file:
        presets = {preset["name"]: preset for preset in json.load(file).get("testPresets", [])}
    chosen = settings(presets, name)
    command = ["ctest", "--test-dir", folder]
    if chosen["output"].get("outputOnFailure"):
        command.append("--output-on-failure")
    if "noTestsAction" in chosen["execution"]:
        command.append("--no-tests=" + chosen["execution"]["noTestsAction"])
    environment = dict(os.environ, **chosen["environment"])
    os.execvpe(command[0], command + options, environment)


if __name__ == "__main__":
    main()
