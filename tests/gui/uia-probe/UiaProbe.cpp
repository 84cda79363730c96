// A UI Automation client of its own process, as a screen reader is: given the editor's
// window, it asks IUIAutomation for the window's element and walks the tree below it,
// printing one line per element (name, control type, value) and, for each call that fails,
// the call and its HRESULT. The accessibility tests start it and read what it printed.
//
// The mingw-w64 headers declare UI Automation's identifiers but not its client interfaces:
// the few this program calls are declared here, every method in its place in the interface.

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using PROPERTYID = int;

const CLSID clsidCUIAutomation = { 0xff48dba4, 0x60ef, 0x4201, { 0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e } };
const IID iidIUIAutomation = { 0x30cbe57d, 0xd9d0, 0x452a, { 0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee } };

constexpr PROPERTYID namePropertyId = 30005;
constexpr PROPERTYID controlTypePropertyId = 30003;
constexpr PROPERTYID valuePropertyId = 30045;

struct IUIAutomationElement;

struct IUIAutomationTreeWalker : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetParentElement (IUIAutomationElement*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement (IUIAutomationElement*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastChildElement (IUIAutomationElement*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement (IUIAutomationElement*, IUIAutomationElement**) = 0;
};

struct IUIAutomationElement : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId (void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst (int, void*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll (int, void*, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache (int, void*, void*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache (int, void*, void*, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache (void*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue (PROPERTYID, VARIANT*) = 0;
};

struct IUIAutomation : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CompareElements (IUIAutomationElement*, IUIAutomationElement*, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds (void*, void*, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement (IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle (HWND, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint (POINT, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement (IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache (void*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache (HWND, void*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache (POINT, void*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache (void*, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker (void*, IUIAutomationTreeWalker**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker (IUIAutomationTreeWalker**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker (IUIAutomationTreeWalker**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker (IUIAutomationTreeWalker**) = 0;
};

void failed (const char* call, HRESULT result)
{
    std::printf ("FAILED %s 0x%08lx\n", call, (unsigned long) result);
}

std::string property (IUIAutomationElement* element, PROPERTYID id)
{
    VARIANT value;
    VariantInit (&value);
    const auto result = element->GetCurrentPropertyValue (id, &value);
    if (FAILED (result))
    {
        failed ("IUIAutomationElement::GetCurrentPropertyValue", result);
        return "?";
    }

    std::string text;
    if (value.vt == VT_BSTR && value.bstrVal != nullptr)
    {
        const auto length = WideCharToMultiByte (CP_UTF8, 0, value.bstrVal, -1, nullptr, 0, nullptr, nullptr);
        text.resize ((size_t) (length > 0 ? length - 1 : 0));
        WideCharToMultiByte (CP_UTF8, 0, value.bstrVal, -1, text.data(), length, nullptr, nullptr);
    }
    else if (value.vt == VT_I4)
    {
        text = std::to_string (value.lVal);
    }
    VariantClear (&value);
    return text;
}

/** UI Automation's flat client calls on the window's node, looked up at run time (the
    mingw-w64 import libraries do not carry them): its name and control type. Under Wine 8
    these reach the editor's provider; walking on from the node (UiaNavigate to its first
    child) was tried and never returned, holding the editor's message thread with it, so the
    probe stops at the node. */
int readWithFlatCalls (HWND window)
{
    using NodeFromHandle = HRESULT (WINAPI*) (HWND, void**);
    using GetPropertyValue = HRESULT (WINAPI*) (void*, PROPERTYID, VARIANT*);
    const auto library = LoadLibraryW (L"uiautomationcore.dll");
    const auto nodeFromHandle = library != nullptr
        ? reinterpret_cast<NodeFromHandle> (reinterpret_cast<void*> (GetProcAddress (library, "UiaNodeFromHandle"))) : nullptr;
    const auto getPropertyValue = library != nullptr
        ? reinterpret_cast<GetPropertyValue> (reinterpret_cast<void*> (GetProcAddress (library, "UiaGetPropertyValue"))) : nullptr;
    if (nodeFromHandle == nullptr || getPropertyValue == nullptr)
    {
        std::printf ("FAILED UiaNodeFromHandle/UiaGetPropertyValue not exported\n");
        return 1;
    }

    void* node = nullptr;
    const auto result = nodeFromHandle (window, &node);
    if (FAILED (result) || node == nullptr)
    {
        failed ("UiaNodeFromHandle", result);
        return 1;
    }

    for (const auto id : { namePropertyId, controlTypePropertyId })
    {
        VARIANT value;
        VariantInit (&value);
        const auto got = getPropertyValue (node, id, &value);
        if (FAILED (got))
            failed ("UiaGetPropertyValue", got);
        else if (value.vt == VT_BSTR && value.bstrVal != nullptr)
            std::printf ("FLAT %d %ls\n", id, value.bstrVal);
        else
            std::printf ("FLAT %d vt=%d value=%ld\n", id, (int) value.vt, value.vt == VT_I4 ? value.lVal : 0L);
        VariantClear (&value);
    }
    std::printf ("DONE\n");
    return 0;
}

void printElement (IUIAutomationElement* element, int depth)
{
    std::printf ("ELEMENT %d|%s|%s|%s\n", depth, property (element, namePropertyId).c_str(),
                 property (element, controlTypePropertyId).c_str(), property (element, valuePropertyId).c_str());
}

void walk (IUIAutomationTreeWalker* walker, IUIAutomationElement* parent, int depth)
{
    IUIAutomationElement* child = nullptr;
    auto result = walker->GetFirstChildElement (parent, &child);
    if (FAILED (result))
        failed ("IUIAutomationTreeWalker::GetFirstChildElement", result);

    while (child != nullptr && depth < 12)
    {
        printElement (child, depth);
        walk (walker, child, depth + 1);
        IUIAutomationElement* next = nullptr;
        result = walker->GetNextSiblingElement (child, &next);
        if (FAILED (result))
            failed ("IUIAutomationTreeWalker::GetNextSiblingElement", result);
        child->Release();
        child = next;
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: dara_uia_probe <window handle as a decimal number>\n");
        return 2;
    }
    const auto window = reinterpret_cast<HWND> ((UINT_PTR) std::strtoull (argv[1], nullptr, 10));
    std::setvbuf (stdout, nullptr, _IONBF, 0);

    auto result = CoInitializeEx (nullptr, COINIT_MULTITHREADED);
    if (FAILED (result))
    {
        failed ("CoInitializeEx", result);
        return 1;
    }

    IUIAutomation* automation = nullptr;
    result = CoCreateInstance (clsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, iidIUIAutomation,
                               reinterpret_cast<void**> (&automation));
    if (FAILED (result) || automation == nullptr)
    {
        failed ("CoCreateInstance(CUIAutomation)", result);

        // Wine's library exports DllGetClassObject only as a stub that ends the process, so
        // the class is not asked for there. Its flat client calls may still read the window.
        return readWithFlatCalls (window);
    }

    IUIAutomationElement* element = nullptr;
    result = automation->ElementFromHandle (window, &element);
    if (FAILED (result) || element == nullptr)
    {
        failed ("IUIAutomation::ElementFromHandle", result);
        return 1;
    }
    printElement (element, 0);

    IUIAutomationTreeWalker* walker = nullptr;
    result = automation->get_RawViewWalker (&walker);
    if (FAILED (result) || walker == nullptr)
        failed ("IUIAutomation::get_RawViewWalker", result);
    else
        walk (walker, element, 1);

    std::printf ("DONE\n");
    std::fflush (stdout);
    if (walker != nullptr)
        walker->Release();
    element->Release();
    automation->Release();
    CoUninitialize();
    return 0;
}
