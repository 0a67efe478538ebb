<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>程序启动，相机数</source>
        <translation>Chương trình khởi động,camera:</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>系统打开失败，请选择要执行的操作</source>
        <translation>Khởi động thất bại. Chọn thao tác</translation>
    </message>
    <message>
        <source>更新程序</source>
        <translation>Cập nhật</translation>
    </message>
    <message>
        <source>关机</source>
        <translation>Tắt máy</translation>
    </message>
    <message>
        <source>重置参数</source>
        <translation>Đặt lại
tham số</translation>
    </message>
    <message>
        <source>恢复出厂设置</source>
        <translation>Khôi phục
cài đặt gốc</translation>
    </message>
    <message>
        <source>确定关机吗？</source>
        <translation>Tắt máy?</translation>
    </message>
    <message>
        <source>确认要还原系统参数吗？</source>
        <translation>Khôi phục tham số hệ thống?</translation>
    </message>
    <message>
        <source>确定要恢复出厂设置吗？</source>
        <translation>Khôi phục cài đặt gốc?</translation>
    </message>
    <message>
        <source>未找到U盘</source>
        <translation>Không tìm thấy USB</translation>
    </message>
    <message>
        <source>选择投影数据文件目录</source>
        <translation>Chọn gói cập nhật</translation>
    </message>
    <message>
        <source>文件复制失败，系统未重启</source>
        <translation>Sao chép thất bại, không khởi động lại</translation>
    </message>
    <message>
        <source>请选择U盘上的更新包</source>
        <translation>Hãy chọn gói cập nhật trên USB</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>否</source>
        <translation>Không</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Có</translation>
    </message>
</context>
<context>
    <name>WarnDialog</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
