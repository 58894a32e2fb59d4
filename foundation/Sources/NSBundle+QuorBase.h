#pragma once
// Bundle extensions: the cached lookup of the libraries' resource bundles and the versions
// and name of the information dictionary.

#include <QString>

#include <memory>

namespace vorla {
class Bundle;
}

// The resource bundle of the name: the main bundle's resource "<name>.bundle", else the bundle
// with the identifier "com.fenwarde.<name>". Found bundles are cached for the life of the
// process; a name that finds nothing answers nullptr and is looked up again next time.
// Safe to call from any thread.
std::shared_ptr<vorla::Bundle> jx_bundleNamed(const QString& name);

// "CFBundleShortVersionString" and "CFBundleVersion" of a bundle, and of the main bundle.
QString jx_marketingVersion(const vorla::Bundle& self);
QString jx_marketingVersion();
QString jx_buildVersion(const vorla::Bundle& self);
QString jx_buildVersion();
// "CFBundleName" of the main bundle.
QString jx_name();
