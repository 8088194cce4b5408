// The settings of 2D elements and groups: typed setting values, settings (key, level, value,
// inheritable) and the ordered settings list that elements and groups carry.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zelk {
class SerializedContentElement;
}

namespace zelk::illustration2d {

// A setting's value; the concrete class is SettingValue2D<T>.
class ZEL_EXPORT BaseSettingValue2D : public RefCounted {
public:
    // Setting keys; NoKey (44) is no key; KeyCount is one past the highest key.
    enum Key : unsigned {
        StrokeColorKey = 0,          // colour
        FillColorKey = 1,            // colour
        LineStyleKey = 2,            // int: line-style index
        LineWidthKey = 3,            // double
        VisibleKey = 4,              // bool
        BackgroundColorKey = 5,      // colour: the document background
        FontNameKey = 6,             // Symbol
        FontSizeKey = 7,             // float
        TextColorKey = 8,            // colour
        OpacityKey = 9,              // unsigned char
        LineCapKey = 10,             // unsigned
        LineJoinKey = 11,            // unsigned
        DashScaleKey = 12,           // float
        AnnotationIdKey = 13,        // unsigned 64: id of the annotation an element belongs to
        ShowCaptionKey = 14,         // bool
        CaptionTextKey = 15,         // Symbol
        CaptionPositionKey = 16,     // unsigned
        PageWidthKey = 17,           // double
        PageHeightKey = 18,          // double
        PageBorderMarginKey = 19,    // double
        ThickLineWidthKey = 20,      // double
        ThinLineWidthKey = 21,       // double
        PhantomKey = 22,             // bool
        HiddenLineStyleKey = 23,     // int
        SmoothEdgesKey = 24,         // bool
        SilhouetteKey = 25,          // bool
        TextHeightKey = 26,          // double
        TextFrameKey = 27,           // bool
        LeaderColorKey = 28,         // colour
        LeaderStyleKey = 29,         // int
        ArrowHeadKey = 30,           // unsigned
        ArrowSizeKey = 31,           // double
        AnnotationBackgroundKey = 32, // colour: an annotation's background colour
        LayerKey = 33,               // unsigned
        PriorityKey = 34,            // int
        SymbolNameKey = 35,          // Symbol
        StampOpacityKey = 36,        // unsigned char
        UserDataKey = 37,            // unsigned 64
        CalloutSizeKey = 38,         // double
        CalloutFontKey = 39,         // Symbol
        InsetScaleKey = 40,          // double
        InsetFrameKey = 41,          // bool
        GlowKey = 42,                // float
        SnapKey = 43,                // bool
        NoKey = 44,                  // no setting has this key
        CaptionSettingsKey = 45,     // CaptionSettings: how the caption is laid out
        KeyCount = 46
    };
    // Key type numbers: the value type a key holds.
    enum KeyType : unsigned {
        NoKeyType = 0,
        BoolKeyType = 1,
        ColorKeyType = 2,
        DoubleKeyType = 3,
        FloatKeyType = 5,
        SymbolKeyType = 6,
        CaptionSettingsKeyType = 7,
        UnsignedKeyType = 8,
        UnsignedCharKeyType = 9,
        IntKeyType = 10,
        UInt64KeyType = 11
    };
    // Setting levels, from the most general to the most specific.
    enum Level : int { SystemLevel = 0, DocumentLevel = 1, UserLevel = 2, ElementLevel = 3 };

    // The key type number of a key, or NoKeyType for NoKey and anything from KeyCount on.
    static unsigned GetKeyType(unsigned key);

    // The key type number of this value's type.
    virtual unsigned GetValueKeyType() const = 0;
    // Appends the value to node as one property of that name and of the value's type.
    virtual void AddToContent(SerializedContentElement& node, const Symbol& name) const = 0;
    // A new value holding the same value.
    virtual SmartPtr<BaseSettingValue2D> Clone() const = 0;
    // Same type and same value.
    virtual bool Equals(const BaseSettingValue2D& other) const = 0;

protected:
    ~BaseSettingValue2D() override = default;
};

// The key type number of a value type (only the nine setting value types have one).
template <class T> struct SettingValueKeyType;
template <> struct SettingValueKeyType<bool> { static constexpr unsigned value = BaseSettingValue2D::BoolKeyType; };
template <> struct SettingValueKeyType<Color> { static constexpr unsigned value = BaseSettingValue2D::ColorKeyType; };
template <> struct SettingValueKeyType<double> { static constexpr unsigned value = BaseSettingValue2D::DoubleKeyType; };
template <> struct SettingValueKeyType<float> { static constexpr unsigned value = BaseSettingValue2D::FloatKeyType; };
template <> struct SettingValueKeyType<Symbol> { static constexpr unsigned value = BaseSettingValue2D::SymbolKeyType; };
template <> struct SettingValueKeyType<std::uint32_t> { static constexpr unsigned value = BaseSettingValue2D::UnsignedKeyType; };
template <> struct SettingValueKeyType<std::uint8_t> { static constexpr unsigned value = BaseSettingValue2D::UnsignedCharKeyType; };
template <> struct SettingValueKeyType<std::int32_t> { static constexpr unsigned value = BaseSettingValue2D::IntKeyType; };
template <> struct SettingValueKeyType<std::uint64_t> { static constexpr unsigned value = BaseSettingValue2D::UInt64KeyType; };

// A setting value of type T: bool, Color, double, float, Symbol, unsigned, unsigned char, int or
// std::uint64_t.
template <class T> class ZEL_EXPORT SettingValue2D : public BaseSettingValue2D {
public:
    SettingValue2D() = default;
    explicit SettingValue2D(const T& value) : m_value(value) {}

    const T& GetValue() const { return m_value; }
    void SetValue(const T& value) { m_value = value; }

    unsigned GetValueKeyType() const override { return SettingValueKeyType<T>::value; }
    void AddToContent(SerializedContentElement& node, const Symbol& name) const override;
    SmartPtr<BaseSettingValue2D> Clone() const override { return MakeSmart<SettingValue2D<T>>(m_value); }
    bool Equals(const BaseSettingValue2D& other) const override
    {
        auto* o = dynamic_cast<const SettingValue2D<T>*>(&other);
        return o && o->m_value == m_value;
    }

private:
    T m_value{};
};

extern template class ZEL_EXPORT SettingValue2D<bool>;
extern template class ZEL_EXPORT SettingValue2D<Color>;
extern template class ZEL_EXPORT SettingValue2D<double>;
extern template class ZEL_EXPORT SettingValue2D<float>;
extern template class ZEL_EXPORT SettingValue2D<Symbol>;
extern template class ZEL_EXPORT SettingValue2D<std::uint32_t>;
extern template class ZEL_EXPORT SettingValue2D<std::uint8_t>;
extern template class ZEL_EXPORT SettingValue2D<std::int32_t>;
extern template class ZEL_EXPORT SettingValue2D<std::uint64_t>;

// One setting: a key, a level, a value (shared, may be empty) and whether it is inheritable.
class ZEL_EXPORT Setting2D : public RefCounted {
public:
    // A new setting; it shares value (which may be empty).
    static SmartPtr<Setting2D> CreateSetting2D(unsigned key, const SmartPtr<BaseSettingValue2D>& value,
                                               unsigned level, bool inheritable);

    Setting2D(unsigned key, const SmartPtr<BaseSettingValue2D>& value, unsigned level, bool inheritable);

    unsigned GetKey() const { return m_key; }
    BaseSettingValue2D::Level GetLevel() const { return static_cast<BaseSettingValue2D::Level>(m_level); }
    // The value (shared), or empty.
    const SmartPtr<BaseSettingValue2D>& GetValue() const { return m_value; }
    void SetValue(const SmartPtr<BaseSettingValue2D>& value) { m_value = value; }
    bool IsInheritable() const { return m_inheritable; }
    void SetInheritable(bool inheritable) { m_inheritable = inheritable; }

    // The value as a T when the value holds a T, else null.
    template <class T> const T* GetValueAs() const
    {
        auto* typed = dynamic_cast<const SettingValue2D<T>*>(m_value.get());
        return typed ? &typed->GetValue() : nullptr;
    }

    // Appends one SettingXMLDefinitions::s_setting2d child to parent holding, in order, the key
    // (unsigned), the level (unsigned), the value (typed; absent when the value is empty) and the
    // inheritable flag (bool). Does nothing for a null parent.
    virtual void Serialize(SerializedContentElement* parent) const;

protected:
    ~Setting2D() override = default;

private:
    unsigned m_key;
    unsigned m_level;
    SmartPtr<BaseSettingValue2D> m_value;
    bool m_inheritable;
};

// An ordered list of settings, shared with whoever else holds them.
class ZEL_EXPORT Settings2D : public RefCountedPart {
public:
    using SettingList = std::vector<SmartPtr<Setting2D>>;
    using SettingIterator = SettingList::const_iterator;

    Settings2D() = default;
    Settings2D(const Settings2D&) = delete;
    Settings2D& operator=(const Settings2D&) = delete;

    // Appends the setting (shared); several settings may have one key. False for an empty one.
    bool AddSetting(const SmartPtr<Setting2D>& setting);
    // Removes that setting object; false when it is not in the list.
    bool RemoveSetting(const SmartPtr<Setting2D>& setting);
    // Removes every setting of that key; answers how many went.
    std::size_t RemoveSettings(unsigned key);
    void ClearSettings() { m_settings.reset(); }

    // The setting in force for the key: of the settings with that key, the one of the highest
    // level, the last added among equals; empty when there is none.
    SmartPtr<Setting2D> FindSetting(unsigned key) const;

    SettingIterator BeginSetting() const { return GetSettings().begin(); }
    SettingIterator EndSetting() const { return GetSettings().end(); }
    const SettingList& GetSettings() const;
    std::size_t GetSettingCount() const { return m_settings ? m_settings->size() : 0; }

protected:
    ~Settings2D() override = default;

private:
    // Made with the first setting and dropped with the last: most elements carry none.
    std::unique_ptr<SettingList> m_settings;
};

} // namespace zelk::illustration2d
