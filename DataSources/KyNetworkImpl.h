// The COM class KyNetworkImpl: the network source. One level at a time it lists the network's
// providers, a provider's containers, a container's servers and a server's shares, and below a
// share its folders and files as the file-system source does.
#pragma once

#include "DataSources/KyDescDataSource.h"
#include "DataSources/KyEngineClass.h"

#include <string>

class TStringList;

class KyNetworkImpl : public KyEngineClass<KyDescDataSource> {
public:
    KyNetworkImpl();

private:
    int OnSelect();
    void ListRoots();
    void ListLevel(const std::string& name);
    void ListFolder(const std::string& folder, const std::string& types, bool folderMode);
};

// The names of one level of disk resources, sorted without regard to case: the providers for
// an empty name, else the resources below the name taken as a provider or as a remote name.
int NetEnumerate(const std::string& name, bool asProvider, TStringList& list);
