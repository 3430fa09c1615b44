<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Application</name>
    <message>
        <source>Failed to load core: %1</source>
        <translation>无法加载核心插件：%1</translation>
    </message>
    <message>
        <source>Could not find &apos;Core.pluginspec&apos; in %1</source>
        <translation>在 %1 中找不到“Core.pluginspec”</translation>
    </message>
    <message>
        <source>CorePlugin is disabled</source>
        <translation>核心插件已被禁用</translation>
    </message>
</context>
</TS>
