/*
 * Builds the window side's inspector as a VOInspectorViewController, and installs a fresh side as
 * the process's VOWindowSideFactory, returning it to the caller.
 */
#include "VOApplicationWindowSide.h"

#include "VOInspectorViewController.h"

std::shared_ptr<VOInspectorServices> VOApplicationWindowSide::makeInspector(VODocumentAbstraction*) {
    return std::make_shared<VOInspectorViewController>();
}

std::shared_ptr<VOApplicationWindowSide> VOApplicationWindowSide::install() {
    auto side = std::make_shared<VOApplicationWindowSide>();
    VOWindowSideFactory::install(side);
    return side;
}
