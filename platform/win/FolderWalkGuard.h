// Keeps a folder walk out of loops and out of the kernel's own views of the system. A listing
// source keeps nothing between commands, so one listing's guard works from the folder's path
// alone: the folders its Windows path passes through and those above its real Linux folder.
#pragma once

#include "platform/win/WinFiles.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class FolderWalkGuard {
public:
    enum Verdict {
        Admitted,
        // A folder (through a link or a bind mount) that is the listed folder or one above it.
        LeadsBack,
        // /proc, /sys, /dev or /run, or below them, or one of the kernel's file systems mounted
        // anywhere: endless, blocking or device entries.
        KernelView,
    };

    // winFolder: a drive or UNC path of a folder.
    explicit FolderWalkGuard(const std::string& winFolder);

    // KernelView when the folder lies in a kernel view that its drive's or share's root does not
    // lie in (a drive mapped to a mount below /run/media is listed), else Admitted.
    Verdict CheckFolder() const;
    // The verdict on an entry of the folder (its 1251 name); an entry that cannot be examined is
    // admitted, as the file layer has already listed it.
    Verdict CheckEntry(const std::string& name) const;
    // The same for an entry of a listing of the folder: anything but a link is judged by what
    // the listing found of it, without looking at it again.
    Verdict CheckEntry(const FolderWalkListing::Entry& entry) const;

private:
    using Identity = std::pair<uint64_t, uint64_t>; // device, inode

    bool InForeignView(const std::string& realPath, uint64_t device) const;
    // The verdict on what an entry leads to: its real path, identity and whether a folder.
    Verdict Judge(const std::string& realPath, const Identity& identity, bool folder) const;

    std::string linuxFolder_; // empty when the path names nothing here
    std::string realFolder_;
    std::string rootView_; // the kernel view the root lies in, or empty
    std::vector<Identity> lineage_;
    // The devices of the kernel's file systems wherever they are mounted (a chroot or a
    // container binds /proc, /sys and /dev elsewhere), except the root's own.
    std::vector<uint64_t> kernelDevices_;
};

// The device and inode a folder's Windows path leads to (through its links): a walk that
// enters each identity once cannot go round in circles. False when the folder is not there.
bool GetFolderIdentity(const std::string& winFolder, std::pair<uint64_t, uint64_t>& identity);
